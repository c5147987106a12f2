// The web view's policy-driven handlers: what may load, new windows, downloads,
// permissions, the context menu and keys follow platform/common/web_policy.h.
#include "platform/common/web_policy.h"
#include "platform/desktop.h"
#include "platform/win32/window/webview_internal.h"

namespace platform {

// Documents of other origins never load in the view; links to them go to the user's
// browser. A frame of another origin (or a data:, blob: or srcdoc one) never loads.
HRESULT OnNavigationStarting(WebViewHandle handle, ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
  WebViewRecord* record = Record(handle);
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  BOOL userInitiated = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  NavigationAction action = DecideNavigation(address, record->homeOrigin, userInitiated != FALSE, frame);
  if (action == NavigationAction::Load) return S_OK;
  args->put_Cancel(TRUE);
  if (action == NavigationAction::RefuseAndOpenInBrowser) PostWork([address] { OpenAddress(address); });
  return S_OK;
}

HRESULT OnNewWindowRequested(WebViewHandle handle, ICoreWebView2NewWindowRequestedEventArgs* args) {
  args->put_Handled(TRUE);  // the view never opens a window of its own
  WebViewRecord* record = Record(handle);
  LPWSTR uri = nullptr;
  if (!record || FAILED(args->get_Uri(&uri))) return S_OK;
  std::string address = TakeCoText(uri);
  ICoreWebView2Deferral* deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral))) deferral = nullptr;
  PostWork([handle, address, deferral = Adopt(deferral)] {
    WebViewRecord* record = Record(handle);
    NewWindowAction action = record ? DecideNewWindow(address, record->homeOrigin) : NewWindowAction::Drop;
    if (action == NewWindowAction::LoadInView) {
      record->pendingAddress = address;  // a new window of the application itself
      LoadPendingAddress(handle);
    } else if (action == NewWindowAction::OpenInBrowser) {
      OpenAddress(address);
    }
    if (deferral) deferral->Complete();
  });
  return S_OK;
}

// The page never writes a file by itself: "savefile", with its dialog, is the way.
HRESULT OnDownloadStarting(WebViewHandle handle, ICoreWebView2DownloadStartingEventArgs* args) {
  std::string address;
  ICoreWebView2DownloadOperation* operation = nullptr;
  if (SUCCEEDED(args->get_DownloadOperation(&operation)) && operation) {
    LPWSTR uri = nullptr;
    if (SUCCEEDED(operation->get_Uri(&uri))) address = TakeCoText(uri);
    operation->Release();
  }
  if (DownloadAllowed(address)) return S_OK;
  args->put_Cancel(TRUE);
  args->put_Handled(TRUE);  // and no download bubble
  if (WebViewRecord* record = Record(handle)) Log(*record, "a download was refused");
  return S_OK;
}

namespace {
WebPermission PermissionOf(COREWEBVIEW2_PERMISSION_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA: return WebPermission::Camera;
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE: return WebPermission::Microphone;
    case COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION: return WebPermission::Location;
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS: return WebPermission::Notifications;
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ: return WebPermission::ClipboardRead;
    default: return WebPermission::Other;
  }
}
}  // namespace

HRESULT OnPermissionRequested(ICoreWebView2PermissionRequestedEventArgs* args) {
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  args->put_State(PermissionGranted(PermissionOf(kind)) ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                        : COREWEBVIEW2_PERMISSION_STATE_DENY);
  return S_OK;
}

// Of the engine's menu only the editing items stay (all of it in developer mode).
HRESULT OnContextMenu(WebViewHandle handle, ICoreWebView2ContextMenuRequestedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  bool developer = record && record->developerMode;
  ICoreWebView2ContextMenuItemCollection* items = nullptr;
  if (FAILED(args->get_MenuItems(&items)) || !items) {
    args->put_Handled(TRUE);
    return S_OK;
  }
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 i = count; i-- > 0;) {
    ICoreWebView2ContextMenuItem* item = nullptr;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !item) continue;
    LPWSTR name = nullptr;
    std::string itemName = SUCCEEDED(item->get_Name(&name)) ? TakeCoText(name) : "";
    item->Release();
    if (!ContextMenuItemShown(itemName, developer)) items->RemoveValueAtIndex(i);
  }
  items->get_Count(&count);
  items->Release();
  if (count == 0) args->put_Handled(TRUE);  // nothing left: no menu
  return S_OK;
}

// ---------------------------------------------------------------------------
// Keys: the shared key table decides; the window's own keys go to the window.
namespace {
WebKey WebKeyOf(UINT key) {
  switch (key) {
    case VK_OEM_PLUS: case VK_ADD: return WebKey::Plus;
    case VK_OEM_MINUS: case VK_SUBTRACT: return WebKey::Minus;
    case '0': case VK_NUMPAD0: return WebKey::Zero;
    case VK_SPACE: return WebKey::Space;
    case VK_F3: return WebKey::F3;
    case VK_F4: return WebKey::F4;
    case VK_F5: return WebKey::F5;
    case VK_F10: return WebKey::F10;
    case VK_F12: return WebKey::F12;
    case 'F': return WebKey::LetterF;
    case 'G': return WebKey::LetterG;
    case 'I': return WebKey::LetterI;
    case 'P': return WebKey::LetterP;
    case 'R': return WebKey::LetterR;
    case 'S': return WebKey::LetterS;
    default: return WebKey::Other;
  }
}

void Zoom(WebViewRecord& record, KeyAction action) {
  double factor = 1.0;
  if (FAILED(record.controller->get_ZoomFactor(&factor))) factor = record.zoom;
  if (action != KeyAction::ZoomReset) factor = NextZoomFactor(factor, action == KeyAction::ZoomIn);
  else factor = 1.0;
  record.zoom = factor;
  record.controller->put_ZoomFactor(factor);
}
}  // namespace

HRESULT OnKey(WebViewHandle handle, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  WebViewRecord* record = Record(handle);
  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
  UINT key = 0;
  INT lParam = 0;
  if (!record || FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
  args->get_KeyEventLParam(&lParam);
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
  KeyChord chord{WebKeyOf(key), (GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0,
                 (lParam & (1 << 29)) != 0 || (GetKeyState(VK_MENU) & 0x8000) != 0};
  KeyAction action = DecideKey(chord, record->developerMode);
  HWND top = TopWindowOf(*record);
  switch (action) {
    case KeyAction::Page:
      return S_OK;
    case KeyAction::ZoomIn:
    case KeyAction::ZoomOut:
    case KeyAction::ZoomReset:
      Zoom(*record, action);
      break;
    case KeyAction::DevTools:
      if (record->view) record->view->OpenDevToolsWindow();
      break;
    case KeyAction::SystemMenu:
      PostMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
      break;
    case KeyAction::CloseWindow:
      PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case KeyAction::MenuKey:
      PostMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
      break;
  }
  args->put_Handled(TRUE);
  return S_OK;
}

void ApplySettings(const WebViewRecord& record) {
  ICoreWebView2Settings* settings = nullptr;
  if (FAILED(record.view->get_Settings(&settings)) || !settings) return;
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  settings->put_AreDevToolsEnabled(record.developerMode ? TRUE : FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  // The engine's menu, with what is left of it after OnContextMenu; an engine without
  // the event to trim it shows none outside developer mode.
  ICoreWebView2_11* menus = nullptr;
  bool trimmable = SUCCEEDED(record.view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(&menus)));
  if (menus) menus->Release();
  settings->put_AreDefaultContextMenusEnabled(record.developerMode || trimmable ? TRUE : FALSE);
  settings->put_IsZoomControlEnabled(TRUE);  // Ctrl+wheel; the zoom keys are the key table's
  // The browser's own keys (print, find, reload, ...) are not the program's.
  ICoreWebView2Settings3* more = nullptr;
  if (SUCCEEDED(settings->QueryInterface(IID_ICoreWebView2Settings3, reinterpret_cast<void**>(&more))) && more) {
    more->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    more->Release();
  }
  settings->Release();
}

}  // namespace platform
