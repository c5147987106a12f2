/*
 * Answers policy questions from the arguments alone and keeps no state, so the caller passes the
 * home origin each time. Address decisions rest on SchemeOf and on OriginOfAddress, which reduces
 * an address to a comparable scheme, host and port, or to an empty string when it cannot.
 * StaysInWebView compares that result with the home origin; the navigation and new-window
 * decisions turn to IsBrowserAddress only for what it has refused. Menu, key and zoom answers are
 * separate from this.
 */
#include "platform/common/web_policy.h"

#include <cmath>
#include <iterator>

namespace platform {

namespace {
char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string Lower(std::string text) {
  for (char& c : text) c = LowerChar(c);
  return text;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The scheme: the letters before the first ':' when they form one, lower-cased.
std::string SchemeOf(const std::string& address) {
  // Only the form is tested, not whether the scheme is known: "localhost:8080" gives "localhost",
  // which OriginOfAddress then turns down because no "//" follows.
  size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !IsLetter(address[0])) return "";
  for (size_t i = 1; i < colon; ++i) {
    char c = address[i];
    if (!IsLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') return "";
  }
  return Lower(address.substr(0, colon));
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

bool HasPlainCharactersOnly(const std::string& address) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
  // count as control characters. Here they pass, and IsHostName refuses them in a host.
  for (unsigned char c : address)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

bool IsHostName(const std::string& host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!IsLetter(c) && !IsDigit(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// Checks the brackets and the characters between them, not the address's structure; "[::1]"
// passes.
bool IsBracketedAddress(const std::string& host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (size_t i = 1; i + 1 < host.size(); ++i) {
    char c = LowerChar(host[i]);
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f') && c != ':' && c != '.') return false;
  }
  return true;
}

// The port's number, -1 for none, -2 when it is not a port.
int PortOf(const std::string& text) {
  if (text.empty()) return -1;
  long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return -2;
    value = value * 10 + (c - '0');
    // Tested after each digit, so a long run of digits returns early and value cannot overflow.
    if (value > 65535) return -2;
  }
  return int(value);
}

bool InList(const std::string& item, std::initializer_list<const char*> list) {
  for (const char* entry : list)
    if (item == entry) return true;
  return false;
}
}  // namespace

std::string OriginOfAddress(const std::string& address) {
  std::string scheme = SchemeOf(address);
  if (scheme.empty() || !HasPlainCharactersOnly(address)) return "";
  size_t start = scheme.size() + 1;
  // SchemeOf found a colon right after the scheme, so start is at most the address's length and
  // compare cannot throw.
  if (address.compare(start, 2, "//") != 0) return "";
  start += 2;
  // Browsers read a backslash as a slash in these addresses: it ends the host too.
  size_t end = address.find_first_of("/\\?#", start);
  std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);
  size_t portColon = authority.rfind(':');
  // A colon with "]" after it belongs to the bracketed address: "[::1]" has no port, while
  // "[::1]:8080" has port 8080.
  if (portColon != std::string::npos && authority.find(']', portColon) != std::string::npos) portColon = std::string::npos;
  std::string host = Lower(authority.substr(0, portColon));
  int port = portColon == std::string::npos ? -1 : PortOf(authority.substr(portColon + 1));
  if (port == -2 || !(IsHostName(host) || IsBracketedAddress(host))) return "";
  std::string origin = scheme + "://" + host;
  if (port != -1 && port != DefaultPort(scheme)) origin += ":" + std::to_string(port);
  return origin;
}

std::string HomeOriginOf(const std::string& startAddress) { return OriginOfAddress(startAddress); }

bool StaysInWebView(const std::string& address, const std::string& homeOrigin) {
  if (homeOrigin.empty()) return true;
  std::string scheme = SchemeOf(address);
  // The whole address must match exactly, so "about:blank#x" is refused when a home origin is set.
  if (scheme == "about") return address == "about:blank";
  if (scheme == "data" || scheme == "blob") return false;
  std::string origin = OriginOfAddress(address);
  return !origin.empty() && origin == homeOrigin;
}

bool IsBrowserAddress(const std::string& address) {
  std::string scheme = SchemeOf(address);
  // A mailto address has no host and so no origin; only its characters are checked.
  if (scheme == "mailto") return HasPlainCharactersOnly(address);
  return (scheme == "http" || scheme == "https") && !OriginOfAddress(address).empty();
}

NavigationAction DecideNavigation(const std::string& address, const std::string& homeOrigin, bool userInitiated,
                                  bool frame) {
  if (StaysInWebView(address, homeOrigin)) return NavigationAction::Load;
  if (!frame && userInitiated && IsBrowserAddress(address)) return NavigationAction::RefuseAndOpenInBrowser;
  return NavigationAction::Refuse;
}

NewWindowAction DecideNewWindow(const std::string& address, const std::string& homeOrigin) {
  std::string scheme = SchemeOf(address);
  // Comes before StaysInWebView, which would accept about:blank, and any address at all when the
  // home origin is empty.
  if (scheme == "about" || scheme == "data" || scheme == "blob" || scheme == "javascript") return NewWindowAction::Drop;
  if (StaysInWebView(address, homeOrigin)) return NewWindowAction::LoadInView;
  if (IsBrowserAddress(address)) return NewWindowAction::OpenInBrowser;
  return NewWindowAction::Drop;
}

bool MayCallBridge(const std::string& documentAddress, const std::string& homeOrigin, bool topDocument) {
  if (!topDocument) return false;
  std::string origin = OriginOfAddress(documentAddress);
  // The origin must exist even when homeOrigin is empty, so about:blank may load in the view but
  // cannot call the bridge.
  return !origin.empty() && (homeOrigin.empty() || origin == homeOrigin);
}

bool DownloadAllowed(const std::string&) { return false; }

bool PermissionGranted(WebPermission) { return false; }

bool ContextMenuItemShown(const std::string& item, bool developerMode) {
  if (developerMode) return true;
  return InList(item, {"cut", "copy", "paste", "pasteAndMatchStyle", "selectAll", "undo", "redo"});
}

KeyAction DecideKey(const KeyChord& chord, bool developerMode) {
  // Alt is ruled out because Windows reports AltGr as Ctrl+Alt; characters typed with AltGr stay
  // with the page.
  bool control = chord.control && !chord.alt;
  bool onlyAlt = chord.alt && !chord.control && !chord.shift;
  bool bare = !chord.control && !chord.alt && !chord.shift;
  switch (chord.key) {
    case WebKey::Plus:
      return control ? KeyAction::ZoomIn : KeyAction::Page;  // with or without Shift: "+" is Shift+"=" on many layouts
    case WebKey::Minus:
      return control ? KeyAction::ZoomOut : KeyAction::Page;
    case WebKey::Zero:
      return control && !chord.shift ? KeyAction::ZoomReset : KeyAction::Page;
    case WebKey::Space:
      return onlyAlt ? KeyAction::SystemMenu : KeyAction::Page;
    case WebKey::F4:
      return onlyAlt ? KeyAction::CloseWindow : KeyAction::Page;
    case WebKey::F10:
      return bare ? KeyAction::MenuKey : KeyAction::Page;
    case WebKey::F12:
      return developerMode && bare ? KeyAction::DevTools : KeyAction::Page;
    case WebKey::LetterI:
      return developerMode && control && chord.shift ? KeyAction::DevTools : KeyAction::Page;
    default:
      return KeyAction::Page;  // reload, print, find, save and the rest: the page's
  }
}

// A factor between steps moves to the nearest step in the asked direction: 1.2 goes up to 1.25 or
// down to 1.1. The half-percent margin absorbs rounding: 1.1 * 100 comes out slightly above 110,
// and without the margin a step down from 1.1 would return 1.1 again.
double NextZoomFactor(double factor, bool larger) {
  static const int steps[] = {25, 33, 50, 67, 75, 80, 90, 100, 110, 125, 150, 175, 200, 250, 300, 400, 500};
  double percent = factor * 100.0;
  if (larger) {
    for (int step : steps)
      if (step > percent + 0.5) return step / 100.0;
    return steps[std::size(steps) - 1] / 100.0;
  }
  // The test reads i before decrementing it, so the body sees the last index down to 0 and the
  // unsigned counter never indexes after wrapping.
  for (size_t i = std::size(steps); i-- > 0;)
    if (steps[i] < percent - 0.5) return steps[i] / 100.0;
  return steps[0] / 100.0;
}

}  // namespace platform
