// What the web view lets a page do, the same on every platform: which documents
// load in the view and in its frames, what a request for a new window does,
// downloads, the page's permission requests, and which keys the engine keeps and
// which the program handles. Pure functions with no engine or toolkit behind them;
// each backend turns its engine's events into these questions. Any thread.
#pragma once

#include <string>

namespace platform {

// "scheme://host[:port]" of an address, lower-cased, the port left out when it is
// the scheme's default; "" when the address has no host (about:, data:, blob:,
// file: ...) or is not written plainly (spaces, control characters, a host with
// characters no host name has, a port that is not a number up to 65535).
std::string OriginOfAddress(const std::string& address);

// The home origin of a run: the origin of its start address. Only documents of this
// origin load in the view, and only they reach the bridge.
std::string HomeOriginOf(const std::string& startAddress);

// Whether a document at `address` may load in a view whose home origin is
// `homeOrigin` ("" lets everything in). Of the documents without an address of their
// own only about:blank loads; data:, blob: and about:srcdoc documents, which any
// script can write, never do.
bool StaysInWebView(const std::string& address, const std::string& homeOrigin);
// Whether an address refused by the web view may be handed to the user's browser.
bool IsBrowserAddress(const std::string& address);

enum class NavigationAction {
  Load,
  Refuse,
  RefuseAndOpenInBrowser,  // the user followed a link to another site
};
// A document about to load in the top document (`frame` false) or in a frame. A frame
// never opens the browser.
NavigationAction DecideNavigation(const std::string& address, const std::string& homeOrigin, bool userInitiated,
                                  bool frame);

enum class NewWindowAction {
  LoadInView,     // a window of the application itself: shown in the view
  OpenInBrowser,  // another site: the user's browser
  Drop,           // nothing opens
};
// window.open or a link with a target; the view never opens a window of its own.
NewWindowAction DecideNewWindow(const std::string& address, const std::string& homeOrigin);

// Whether a call of the bound function from the document at `documentAddress` may
// reach the bridge: the top document of the home origin only.
bool MayCallBridge(const std::string& documentAddress, const std::string& homeOrigin, bool topDocument);

// The page never writes a file by itself (no download, whether the page or a
// context-menu item started it): the program's save dialog is the only way. Always
// false.
bool DownloadAllowed(const std::string& address);

enum class WebPermission { Camera, Microphone, Location, Notifications, ClipboardRead, Other };
// Whether the page gets what it asked for. Every request is denied.
bool PermissionGranted(WebPermission permission);

// Which context-menu items the engine may show: none but the editing ones, and the
// engine's full menu in developer mode. `item` is the engine's name of the item
// ("cut", "copy", "paste", "selectAll", "saveAs", "inspectElement", ...).
bool ContextMenuItemShown(const std::string& item, bool developerMode);

// A key as the platforms name it alike.
enum class WebKey { Other, Plus, Minus, Zero, Space, F3, F4, F5, F10, F12, LetterF, LetterG, LetterI, LetterP, LetterR, LetterS };
struct KeyChord {
  WebKey key = WebKey::Other;
  bool control = false;
  bool shift = false;
  bool alt = false;
};
enum class KeyAction {
  Page,         // the page gets the key; the engine's own browser command (reload, print, find, save) never runs
  ZoomIn,
  ZoomOut,
  ZoomReset,
  DevTools,     // developer mode only
  SystemMenu,   // the window's own: Alt+Space
  CloseWindow,  // Alt+F4
  MenuKey,      // F10
};
KeyAction DecideKey(const KeyChord& chord, bool developerMode);

// The zoom factor one step up or down from `factor`, on the steps of the
// Chromium-based web view (0.25 ... 5.0); stays at the ends.
double NextZoomFactor(double factor, bool larger);

}  // namespace platform
