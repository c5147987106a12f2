// The web view's script dialogs: the page's alert, confirm and prompt.
#include <optional>

#include "base/messages.h"
#include "platform/win32/window/webview_internal.h"

namespace platform {

namespace {
// The page's alert, confirm and prompt are the program's own boxes, titled like the
// program's window, never with the page's address (which carries the session token).
void AnswerScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  WebViewRecord* record = Record(handle);
  HWND owner = record ? TopWindowOf(*record) : nullptr;
  COREWEBVIEW2_SCRIPT_DIALOG_KIND kind = COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT;
  args->get_Kind(&kind);
  if (!owner || WindowingStopped()) return;  // nobody to ask: the answer is "no"
  wchar_t title[256] = L"";
  GetWindowTextW(owner, title, 256);
  bool rightToLeft = (GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0;
  UINT rtl = rightToLeft ? MB_RIGHT | MB_RTLREADING : 0;
  LPWSTR message = nullptr;
  std::string text = SUCCEEDED(args->get_Message(&message)) ? TakeCoText(message) : "";
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
    LPWSTR preset = nullptr;
    std::string start = SUCCEEDED(args->get_DefaultText(&preset)) ? TakeCoText(preset) : "";
    std::optional<std::string> answer = AskForText(NarrowText(title), text, start, rightToLeft);
    if (!answer) return;  // cancelled: null to the page
    args->put_ResultText(Wide(*answer).c_str());
    args->Accept();
    return;
  }
  if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD)
    text = base::ScriptDialogWordsFor(rightToLeft).leaveQuestion;
  UINT buttons = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT ? MB_OK : MB_OKCANCEL;
  UseCommonControls();
  if (MessageBoxW(owner, Wide(text).c_str(), title, buttons | rtl) == IDOK) args->Accept();
}
}  // namespace

HRESULT OnScriptDialog(WebViewHandle handle, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral)) || !deferral) return S_OK;  // the box could not wait: "no"
  PostWork([handle, args = Hold(args), deferral = Adopt(deferral)] {
    AnswerScriptDialog(handle, args.get());
    deferral->Complete();
  });
  return S_OK;
}

}  // namespace platform
