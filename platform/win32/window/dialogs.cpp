// Message boxes, the input box and the save dialog on Win32. Each is modal and runs
// its own message loop, so the program's other windows (and bridge calls through
// the web view) keep being dispatched meanwhile.
#include "platform/win32/window/win32_internal.h"

#include <shobjidl.h>

#include "base/messages.h"

namespace platform {

namespace {
constexpr wchar_t kInputBoxClass[] = L"QuorinInputBox";
constexpr int kInputOk = 1;
constexpr int kInputCancel = 2;

struct InputBox {
  HWND field = nullptr;
  bool cancellable = false;  // with Cancel: Escape and closing cancel
  bool done = false;
  bool cancelled = false;
  void Close(bool cancel) {
    done = true;
    cancelled = cancel && cancellable;
  }
};

LRESULT CALLBACK InputBoxProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* box = reinterpret_cast<InputBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (box && message == WM_CLOSE) return box->Close(true), 0;
  if (box && message == WM_COMMAND && (LOWORD(wParam) == kInputOk || LOWORD(wParam) == kInputCancel))
    return box->Close(LOWORD(wParam) == kInputCancel), 0;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND AddChild(HWND parent, const wchar_t* className, const std::wstring& text, DWORD style, DWORD extended, int x,
              int y, int w, int h, int id = 0) {
  int dpi = SystemDpi();  // the box opens in the middle of the primary screen
  UseCommonControls();
  HWND child = CreateWindowExW(extended, className, text.c_str(), WS_CHILD | WS_VISIBLE | style, DevicePixels(x, dpi),
                               DevicePixels(y, dpi), DevicePixels(w, dpi), DevicePixels(h, dpi), parent,
                               reinterpret_cast<HMENU>(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
  if (child) SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(UiFont(dpi)), TRUE);
  return child;
}

bool RegisterInputBoxClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = InputBoxProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour used as a class brush is given as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kInputBoxClass;
  // The class outlives each box, so from the second box on registration fails with this error,
  // which counts as success.
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Enter and Escape close the box; Tab moves between its field and button.
void RunInputBox(HWND hwnd, InputBox& box) {
  MSG message;
  while (!box.done && GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE) &&
        GetAncestor(message.hwnd, GA_ROOT) == hwnd) {
      box.Close(message.wParam == VK_ESCAPE);
      continue;
    }
    if (IsDialogMessageW(hwnd, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!box.done) PostQuitMessage(int(message.wParam));  // a quit message belongs to the outer loop
}

// Gives the path back only if it is an existing folder, otherwise an empty text, and the dialog
// then opens at a place of its own choice.
std::wstring FolderOf(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return folder ? path : L"";
}

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}
}  // namespace

bool MessageBoxesGoToStandardError() { return false; }

void ShowMessageBox(const std::string& title, const std::string& text, unsigned flags) {
  if (WindowingStopped()) return;
  UINT style = MB_OK | MB_SETFOREGROUND;
  if (flags & BoxWarningIcon) style |= MB_ICONWARNING;
  if (flags & BoxErrorIcon) style |= MB_ICONERROR;
  if (flags & BoxRightToLeft) style |= MB_RIGHT | MB_RTLREADING;
  // A box of a program without a window of its own (a refused second copy) comes in
  // front of every window, also another copy's topmost prompt.
  HWND owner = BoxOwner();
  if (!owner) style |= MB_TOPMOST;
  UseCommonControls();
  MessageBoxW(owner, Wide(text).c_str(), Wide(title).c_str(), style);
}

// The clipboard needs no focus here: the work runs just before and after the box.
void ShowMessageBoxWithFocus(const std::string& title, const std::string& text, unsigned flags,
                             const std::function<void()>& shown, const std::function<void()>& answered) {
  if (WindowingStopped()) return;
  if (shown) shown();
  ShowMessageBox(title, text, flags);
  if (answered) answered();
}

namespace {
// The input box: OK alone, or OK and Cancel when `cancel` names the Cancel button;
// nullopt when cancelled.
std::optional<std::string> RunTextBox(const std::string& title, const std::string& label, const std::string& text,
                                      const std::string& ok, const std::string& cancel, bool rightToLeft) {
  if (WindowingStopped() || !RegisterInputBoxClass()) return std::nullopt;
  constexpr int width = 420;
  constexpr int height = 110;
  RECT frame{0, 0, DevicePixels(width, SystemDpi()), DevicePixels(height, SystemDpi())};
  DWORD style = WS_CAPTION | WS_SYSMENU | WS_POPUP;
  DWORD extended = WS_EX_DLGMODALFRAME | WS_EX_TOPMOST | (rightToLeft ? WS_EX_LAYOUTRTL : 0);
  AdjustWindowRectEx(&frame, style, FALSE, extended);
  int outerWidth = frame.right - frame.left;
  int outerHeight = frame.bottom - frame.top;
  HWND owner = BoxOwner();
  HWND hwnd = CreateWindowExW(extended, kInputBoxClass, Wide(title).c_str(), style,
                              (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2,
                              (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2, outerWidth, outerHeight, owner,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return std::nullopt;
  InputBox box;
  box.cancellable = !cancel.empty();
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&box));
  AddChild(hwnd, L"STATIC", Wide(label), SS_LEFT, 0, 10, 10, width - 20, 18);
  box.field = AddChild(hwnd, L"EDIT", Wide(text), WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 10, 32, width - 20, 22);
  AddChild(hwnd, L"BUTTON", Wide(ok), WS_TABSTOP | BS_DEFPUSHBUTTON, 0, width - 90, height - 36, 80, 26, kInputOk);
  if (box.cancellable)
    AddChild(hwnd, L"BUTTON", Wide(cancel), WS_TABSTOP, 0, width - 180, height - 36, 80, 26, kInputCancel);
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(box.field);
  SendMessageW(box.field, EM_SETSEL, WPARAM(-1), LPARAM(-1));  // caret at the end, nothing selected
  RunInputBox(hwnd, box);
  std::string answer = WindowText(box.field);
  if (owner) EnableWindow(owner, TRUE);
  DestroyWindow(hwnd);
  if (owner) SetActiveWindow(owner);
  if (box.cancelled) return std::nullopt;
  return answer;
}
}  // namespace

std::string ShowInputBox(const std::string& title, const std::string& label, const std::string& text) {
  return RunTextBox(title, label, text, "OK", "", false).value_or(text);
}

std::optional<std::string> AskForText(const std::string& title, const std::string& label, const std::string& text,
                                      bool rightToLeft) {
  return RunTextBox(title, label, text, rightToLeft ? "تأیید" : "OK", rightToLeft ? "انصراف" : "Cancel", rightToLeft);
}

std::string ShowSaveDialog(const std::string& title, const std::string& fileName, const std::string& filterName,
                           const std::string& filterPattern, const std::string& startFolder) {
  if (WindowingStopped()) return "";
  UseCommonControls();
  IFileSaveDialog* dialog = nullptr;
  if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog,
                              reinterpret_cast<void**>(&dialog))))
    return "";
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options &= ~FILEOPENDIALOGOPTIONS(FOS_OVERWRITEPROMPT);
  dialog->SetOptions(options | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOREADONLYRETURN);
  dialog->SetTitle(Wide(title).c_str());
  std::wstring name = Wide(filterName);
  std::wstring pattern = Wide(filterPattern);
  if (!pattern.empty()) {
    COMDLG_FILTERSPEC filter{name.c_str(), pattern.c_str()};
    dialog->SetFileTypes(1, &filter);
  }
  dialog->SetFileName(Wide(fileName).c_str());
  std::wstring folder = startFolder.empty() ? L"" : FolderOf(Wide(startFolder));
  IShellItem* start = nullptr;
  if (!folder.empty() &&
      SUCCEEDED(SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem, reinterpret_cast<void**>(&start))))
    dialog->SetFolder(start);
  Release(start);
  std::string chosen;
  IShellItem* result = nullptr;
  if (SUCCEEDED(dialog->Show(BoxOwner())) && SUCCEEDED(dialog->GetResult(&result))) {
    wchar_t* path = nullptr;
    if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &path))) chosen = NarrowText(path);
    CoTaskMemFree(path);
  }
  Release(result);
  Release(dialog);
  return chosen;
}

}  // namespace platform
