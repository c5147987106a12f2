// Windows, the event wait, system menus and keyboard shortcuts on USER32.
//
// Sizes are client coordinates in pixels at 96 dots per inch; each window turns them
// into its own screen's pixels, and lays itself out again when it moves to a screen
// of other dots per inch (WM_DPICHANGED). The window procedure turns close boxes,
// size changes and control notifications into queued events, and hands every
// WM_SYSCOMMAND to the installed hook before the system's own handling.
#include <algorithm>
#include <map>
#include <vector>

#include "base/quit.h"
#include "build_config.h"
#include "platform/os.h"
#include "platform/win32/window/win32_internal.h"

namespace platform {

namespace {
constexpr wchar_t kWindowClass[] = L"QuorinWindow";

struct Shortcut {
  int keyCode;
  int menuItem;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  unsigned style = 0;
  int dpi = 96;
  HBRUSH background = nullptr;
  SIZE notified{};  // the client size of the last size event
  SIZE requested{};  // the client size the program asked for, in program pixels
  SIZE grown{};      // device pixels more, where the controls' texts need them
  std::vector<Shortcut> shortcuts;
};

std::map<WindowHandle, WindowRecord> windows;
std::map<MenuHandle, HMENU> menus;
MessageHook messageHook = nullptr;
bool stopped = false;
int systemDpi = 96;
std::map<int, HFONT> scaledFonts;  // the dialog font at other dots per inch than the system's

// A USER32 procedure looked up by name: some are missing on older systems and from
// the import libraries of some toolchains.
template <typename Procedure>
Procedure User32Procedure(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 ? reinterpret_cast<Procedure>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

// The dots per inch of the screen the window is on; the system's where the system
// does not tell them per window.
int DpiOfHwnd(HWND hwnd) {
  using GetDpiForWindowProcedure = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = User32Procedure<GetDpiForWindowProcedure>("GetDpiForWindow");
  UINT dpi = getDpiForWindow ? getDpiForWindow(hwnd) : 0;
  return dpi > 0 ? int(dpi) : systemDpi;
}

WindowRecord* Record(WindowHandle window) {
  auto it = windows.find(window);
  return it == windows.end() ? nullptr : &it->second;
}

MenuHandle RememberMenu(HMENU menu) {
  for (auto& [handle, known] : menus)
    if (known == menu) return handle;
  MenuHandle handle = NewPlatformHandle();
  menus[handle] = menu;
  return handle;
}

HMENU MenuOf(MenuHandle menu) {
  auto it = menus.find(menu);
  return it == menus.end() ? nullptr : it->second;
}

void NoteClientSize(WindowHandle window, WindowRecord& record, int deviceWidth, int deviceHeight) {
  int width = ProgramPixels(deviceWidth, record.dpi);
  int height = ProgramPixels(deviceHeight, record.dpi);
  if (record.notified.cx == width && record.notified.cy == height) return;
  record.notified = {width, height};
  QueueEvent(EventKind::Size, window);
}

// The window moved to a screen of other dots per inch: it takes the rectangle the
// system suggests, and its controls and web views are laid out again, so its program
// sizes stay what they were.
void ChangeDpi(WindowHandle window, WindowRecord& record, int dpi, const RECT* suggested) {
  if (dpi > 0) record.dpi = dpi;
  if (suggested)
    SetWindowPos(record.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
  LayOutControlsAgain(window);
  LayOutWebViewsAgain(window);
  InvalidateRect(record.hwnd, nullptr, TRUE);
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowHandle window = WindowHandle(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  WindowRecord* record = Record(window);
  if (!record) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CLOSE:
      QueueEvent(EventKind::Close, window);
      return 0;  // the program decides whether the window goes
    case WM_SYSCOMMAND:
      if (messageHook && !stopped) messageHook(window, kSystemCommandMessage, wParam, lParam);
      break;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) NoteClientSize(window, *record, LOWORD(lParam), HIWORD(lParam));
      break;
    case WM_DPICHANGED:
      ChangeDpi(window, *record, HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_SETFOCUS:
      if (FocusWindowsWebView(window)) return 0;  // the page is what the user types into
      break;
    case WM_MOVE:
      NoteWindowMoved(window);  // the engine places its own windows (pop-ups, the caret) after it
      break;
    case WM_COMMAND:
      if (lParam) ControlCommand(window, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      if (HBRUSH brush = ControlColors(window, reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
        return reinterpret_cast<LRESULT>(brush);
      break;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) != hwnd && ControlCursor(reinterpret_cast<HWND>(wParam))) return TRUE;
      break;
    case WM_ERASEBKGND:
      if (record->background) {
        RECT area;
        GetClientRect(hwnd, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, record->background);
        return 1;
      }
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterWindowClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  return RegisterClassExW(&windowClass) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

struct Styles {
  DWORD style;
  DWORD extended;
};

Styles StylesOf(unsigned style) {
  if (style & WindowPopup) return {WS_POPUP | WS_CLIPCHILDREN, 0};
  if (style & WindowTool) return {WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, WS_EX_TOOLWINDOW};
  if (style & WindowFixedSize) return {WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 0};
  return {WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0};
}

// The outer size in device pixels for a client size in program pixels, with the
// system's frame for the style.
SIZE OuterSizeFor(DWORD style, DWORD extended, int clientWidth, int clientHeight, int dpi) {
  RECT frame{0, 0, DevicePixels(clientWidth, dpi), DevicePixels(clientHeight, dpi)};
  AdjustWindowRectEx(&frame, style, FALSE, extended);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Gives an open window the client size, in program pixels at its own dots per inch,
// around the frame it has (a screen's frame may differ from the system's).
void SizeClientArea(const WindowRecord& record, int clientWidth, int clientHeight) {
  HWND hwnd = record.hwnd;
  RECT outer{}, client{};
  if (!GetWindowRect(hwnd, &outer) || !GetClientRect(hwnd, &client)) return;
  int width = DevicePixels(clientWidth, record.dpi) + record.grown.cx;
  int height = DevicePixels(clientHeight, record.dpi) + record.grown.cy;
  SIZE size{outer.right - outer.left - client.right + width, outer.bottom - outer.top - client.bottom + height};
  if (IsIconic(hwnd))  // no client area to measure the frame by
    size = OuterSizeFor(DWORD(GetWindowLongW(hwnd, GWL_STYLE)), DWORD(GetWindowLongW(hwnd, GWL_EXSTYLE)),
                        ProgramPixels(width, record.dpi), ProgramPixels(height, record.dpi), record.dpi);
  else if (client.right == width && client.bottom == height)
    return;
  SetWindowPos(hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A centred window that grew by its texts moves by half of that, so that its
// middle stays where it was.
void KeepCentre(HWND hwnd, const RECT& before) {
  RECT after{};
  if (!GetWindowRect(hwnd, &after)) return;
  int dx = (after.right - after.left - (before.right - before.left)) / 2;
  int dy = (after.bottom - after.top - (before.bottom - before.top)) / 2;
  if (dx || dy)
    SetWindowPos(hwnd, nullptr, before.left - dx, before.top - dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A key pressed without Ctrl, Alt or Shift that is a shortcut of the window holding
// the focus raises its menu event instead of reaching the control.
bool TakeShortcut(const MSG& message) {
  if (message.message != WM_KEYDOWN) return false;
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0 || GetKeyState(VK_SHIFT) < 0) return false;
  WindowHandle window = WindowOfHwnd(message.hwnd);
  WindowRecord* record = Record(window);
  if (!record) return false;
  for (const Shortcut& shortcut : record->shortcuts) {
    if (shortcut.keyCode == int(message.wParam)) {
      QueueEvent(EventKind::Menu, window, 0, shortcut.menuItem);
      return true;
    }
  }
  return false;
}

// Tab moves between the controls of a dialog-like window.
bool TakeDialogKey(MSG& message) {
  WindowHandle window = WindowOfHwnd(message.hwnd);
  WindowRecord* record = Record(window);
  if (!record || !(record->style & (WindowTool | WindowFixedSize))) return false;
  return IsDialogMessageW(record->hwnd, &message);
}

void DispatchPending() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (TakeShortcut(message) || TakeDialogKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  RunQueuedMainThreadWork();
}

bool StopWaiting() { return EventsQueued() || stopped || base::QuitRequested(); }
}  // namespace

std::string WindowText(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring text(size_t(length) + 1, L'\0');
  int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(size_t(copied > 0 ? copied : 0));
  return Narrow(text);
}

bool WindowingStopped() { return stopped; }

HWND WindowHwnd(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->hwnd : nullptr;
}

WindowHandle WindowOfHwnd(HWND hwnd) {
  HWND top = hwnd ? GetAncestor(hwnd, GA_ROOT) : nullptr;
  for (auto& [handle, record] : windows)
    if (record.hwnd == top) return handle;
  return 0;
}

HWND BoxOwner() {
  HWND active = GetActiveWindow();
  if (WindowOfHwnd(active)) return active;
  for (auto& [handle, record] : windows)
    if (IsWindowVisible(record.hwnd)) return record.hwnd;
  return nullptr;
}

HBRUSH WindowBackground(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record && record->background ? record->background : GetSysColorBrush(COLOR_BTNFACE);
}

int SystemDpi() { return systemDpi; }

int WindowDpi(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? record->dpi : systemDpi;
}

int DevicePixels(int size, int dpi) { return MulDiv(size, dpi, 96); }
int ProgramPixels(int devicePixels, int dpi) { return dpi > 0 ? MulDiv(devicePixels, 96, dpi) : devicePixels; }

HFONT UiFont(int dpi) {
  // The dialog font the windows' pixel layouts were made for; the system makes it at
  // its own dots per inch, other screens get it scaled.
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (dpi <= 0 || dpi == systemDpi) return stock;
  HFONT& scaled = scaledFonts[dpi];
  LOGFONTW shape{};
  if (!scaled && GetObjectW(stock, sizeof shape, &shape)) {
    shape.lfHeight = MulDiv(shape.lfHeight, dpi, systemDpi);
    shape.lfWidth = MulDiv(shape.lfWidth, dpi, systemDpi);
    scaled = CreateFontIndirectW(&shape);
  }
  return scaled ? scaled : stock;
}

HMENU NativePopupMenu() {
  // USER32's own CreatePopupMenu, whose name the window layer's function takes.
  using Create = HMENU(WINAPI*)();
  static const auto create = User32Procedure<Create>("CreatePopupMenu");
  return create ? create() : nullptr;
}

// The taskbar groups the program's windows, and its Start menu shortcut, under this id.
void SetProgramAppUserModelId() {
  using SetId = HRESULT(WINAPI*)(PCWSTR);
  HMODULE shell32 = LoadLibraryW(L"shell32.dll");
  auto set = shell32 ? reinterpret_cast<SetId>(reinterpret_cast<void*>(
                           GetProcAddress(shell32, "SetCurrentProcessExplicitAppUserModelID")))
                     : nullptr;
  if (set) set(Wide(QUORIN_APP_USER_MODEL_ID).c_str());
}

void UseCommonControls() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
}

bool StartWindowing(int*, char***) {
  OsSetUpProcess(false);
  SetProgramAppUserModelId();
  // The save dialog, the clipboard and the web view are COM objects of this thread.
  if (HDC screen = GetDC(nullptr)) {
    systemDpi = std::max(96, GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
  }
  HRESULT com = OleInitialize(nullptr);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) return false;
  return RegisterWindowClass();
}

void StopWindowing() {
  if (stopped) return;
  stopped = true;
  CloseEventQueue();
  ForgetWebViews(0);
  std::vector<HWND> open;
  for (auto& [handle, record] : windows) {
    open.push_back(record.hwnd);
    if (record.background) DeleteObject(record.background);
  }
  windows.clear();
  for (HWND hwnd : open) DestroyWindow(hwnd);
  for (auto& [dpi, font] : scaledFonts)
    if (font) DeleteObject(font);
  scaledFonts.clear();
  OleUninitialize();
}

WindowHandle OpenWindow(int x, int y, int clientWidth, int clientHeight, const std::string& title,
                        unsigned style) {
  if (stopped) return 0;
  Styles styles = StylesOf(style);
  SIZE outer = OuterSizeFor(styles.style, styles.extended, clientWidth, clientHeight, systemDpi);
  if (style & WindowCentered) {
    x = (GetSystemMetrics(SM_CXSCREEN) - outer.cx) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - outer.cy) / 2;
  } else {
    x = DevicePixels(x, systemDpi);
    y = DevicePixels(y, systemDpi);
  }
  HWND hwnd = CreateWindowExW(styles.extended, kWindowClass, Wide(title).c_str(), styles.style, x, y, outer.cx,
                              outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return 0;
  WindowHandle handle = NewPlatformHandle();
  WindowRecord record;
  record.hwnd = hwnd;
  record.style = style;
  record.dpi = DpiOfHwnd(hwnd);
  record.notified = {clientWidth, clientHeight};
  record.requested = {clientWidth, clientHeight};
  windows[handle] = record;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, LONG_PTR(handle));
  SizeClientArea(record, clientWidth, clientHeight);  // a screen of other dots per inch than the system's
  if (!(style & WindowHidden)) ShowHiddenWindow(handle);
  return handle;
}

void ShowHiddenWindow(WindowHandle window) {
  HWND hwnd = WindowHwnd(window);
  if (!hwnd || IsWindowVisible(hwnd)) return;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
}

void CloseWindow(WindowHandle window) {
  WindowRecord* record = Record(window);
  if (!record) return;
  HWND hwnd = record->hwnd;
  HBRUSH background = record->background;
  ForgetWebViews(window);
  windows.erase(window);
  ForgetControls(window);
  DropWindowEvents(window);
  DestroyWindow(hwnd);
  if (background) DeleteObject(background);
}

bool WindowExists(WindowHandle window) { return Record(window) != nullptr; }

void SetWindowTitle(WindowHandle window, const std::string& title) {
  if (HWND hwnd = WindowHwnd(window)) SetWindowTextW(hwnd, Wide(title).c_str());
}

void SetWindowColor(WindowHandle window, int red, int green, int blue) {
  WindowRecord* record = Record(window);
  if (!record) return;
  if (record->background) DeleteObject(record->background);
  record->background = CreateSolidBrush(RGB(red, green, blue));
  InvalidateRect(record->hwnd, nullptr, TRUE);
}

void SetWindowRightToLeft(WindowHandle window) {
  HWND hwnd = WindowHwnd(window);
  if (!hwnd) return;
  SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYOUTRTL);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void SetWindowState(WindowHandle window, WindowState state) {
  HWND hwnd = WindowHwnd(window);
  if (!hwnd) return;
  int command = state == WindowState::Maximized ? SW_MAXIMIZE
                : state == WindowState::Minimized ? SW_MINIMIZE
                                                  : SW_RESTORE;
  if (state == WindowState::Normal && !IsZoomed(hwnd) && !IsIconic(hwnd)) return;
  ShowWindow(hwnd, command);
}

WindowState GetWindowState(WindowHandle window) {
  HWND hwnd = WindowHwnd(window);
  if (hwnd && IsIconic(hwnd)) return WindowState::Minimized;
  if (hwnd && IsZoomed(hwnd)) return WindowState::Maximized;
  return WindowState::Normal;
}

void SetWindowTopmost(WindowHandle window, bool topmost) {
  if (HWND hwnd = WindowHwnd(window))
    SetWindowPos(hwnd, topmost ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void ActivateWindow(WindowHandle window) {
  HWND hwnd = WindowHwnd(window);
  if (!hwnd) return;
  if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
}

void ResizeWindowClient(WindowHandle window, int clientWidth, int clientHeight) {
  WindowRecord* record = Record(window);
  if (!record) return;
  record->requested = {clientWidth, clientHeight};
  SizeClientArea(*record, clientWidth, clientHeight);
}

void GrowWindowClient(WindowHandle window, int deviceWidth, int deviceHeight) {
  WindowRecord* record = Record(window);
  if (!record || (record->grown.cx == deviceWidth && record->grown.cy == deviceHeight)) return;
  record->grown = {deviceWidth, deviceHeight};
  RECT before{};
  GetWindowRect(record->hwnd, &before);
  SizeClientArea(*record, record->requested.cx, record->requested.cy);
  if (record->style & WindowCentered) KeepCentre(record->hwnd, before);
}

Size RequestedClientSize(WindowHandle window) {
  WindowRecord* record = Record(window);
  return record ? Size{record->requested.cx, record->requested.cy} : Size{};
}

// Screen positions are in program pixels at the system's dots per inch.
void MoveWindowTo(WindowHandle window, int x, int y) {
  if (HWND hwnd = WindowHwnd(window))
    SetWindowPos(hwnd, nullptr, DevicePixels(x, systemDpi), DevicePixels(y, systemDpi), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

Size WindowOuterSize(WindowHandle window) {
  WindowRecord* record = Record(window);
  RECT frame{};
  if (!record || !GetWindowRect(record->hwnd, &frame)) return {};
  return {ProgramPixels(frame.right - frame.left, record->dpi), ProgramPixels(frame.bottom - frame.top, record->dpi)};
}

Size WindowClientSize(WindowHandle window) {
  WindowRecord* record = Record(window);
  RECT client{};
  if (!record || !GetClientRect(record->hwnd, &client)) return {};
  return {ProgramPixels(client.right - client.left, record->dpi),
          ProgramPixels(client.bottom - client.top, record->dpi)};
}

Size PrimaryScreenSize() {
  return {ProgramPixels(GetSystemMetrics(SM_CXSCREEN), systemDpi),
          ProgramPixels(GetSystemMetrics(SM_CYSCREEN), systemDpi)};
}

MenuHandle WindowSystemMenu(WindowHandle window) {
  HWND hwnd = WindowHwnd(window);
  HMENU menu = hwnd ? GetSystemMenu(hwnd, FALSE) : nullptr;
  return menu ? RememberMenu(menu) : 0;
}

MenuHandle CreatePopupMenu() {
  HMENU menu = ::CreatePopupMenu();  // USER32's
  return menu ? RememberMenu(menu) : 0;
}

void AppendMenuSeparator(MenuHandle menu) {
  if (HMENU native = MenuOf(menu)) AppendMenuW(native, MF_SEPARATOR, 0, nullptr);
}

void AppendMenuItem(MenuHandle menu, int id, const std::string& text) {
  if (HMENU native = MenuOf(menu)) AppendMenuW(native, MF_STRING, UINT_PTR(id), Wide(text).c_str());
}

void AppendSubmenu(MenuHandle menu, MenuHandle submenu, const std::string& text) {
  HMENU parent = MenuOf(menu);
  HMENU child = MenuOf(submenu);
  if (!parent || !child || parent == child) return;
  AppendMenuW(parent, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(child), Wide(text).c_str());
}

void InstallMessageHook(MessageHook hook) { messageHook = hook; }

EventKind WaitForEvent(int timeoutMs) {
  ULONGLONG start = GetTickCount64();
  DispatchPending();
  while (!StopWaiting() && timeoutMs != 0) {
    DWORD wait = INFINITE;
    if (timeoutMs > 0) {
      ULONGLONG elapsed = GetTickCount64() - start;
      if (elapsed >= ULONGLONG(timeoutMs)) break;
      wait = DWORD(ULONGLONG(timeoutMs) - elapsed);
    }
    MsgWaitForMultipleObjectsEx(0, nullptr, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    DispatchPending();
  }
  return TakeQueuedEvent();
}

void AddKeyboardShortcut(WindowHandle window, int keyCode, int menuItem) {
  if (WindowRecord* record = Record(window)) record->shortcuts.push_back({keyCode, menuItem});
}

}  // namespace platform
