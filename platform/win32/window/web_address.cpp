/*
 * Decides which addresses may load inside the web view and which may go to the user's browser. An
 * address is reduced to its scheme by plain text checks and then to an origin, with the system's
 * URI parser supplying host and port. Origins are compared as strings, so letter case and default
 * ports are settled before one is returned.
 */
#include "platform/win32/window/web_address.h"

#include "platform/win32/window/win32_internal.h"

#include <urlmon.h>

namespace platform {

namespace {
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The scheme: the letters before the first ':' when they form one.
std::string SchemeOf(const std::string& address) {
  size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return "";
  for (size_t i = 0; i < colon; ++i) {
    char c = address[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return "";
  }
  return Lower(address.substr(0, colon));
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return -1;
}

std::string TakeText(BSTR text) {
  std::string result = text ? Narrow(std::wstring(text, SysStringLen(text))) : "";
  SysFreeString(text);
  return result;
}
}  // namespace

std::string OriginOfAddress(const std::string& address) {
  std::string scheme = SchemeOf(address);
  // A NUL would cut the address short at c_str(), and the origin would belong to only part of it.
  if (scheme.empty() || address.find('\0') != std::string::npos) return "";
  IUri* uri = nullptr;
  if (FAILED(CreateUri(Wide(address).c_str(), Uri_CREATE_NO_DECODE_EXTRA_INFO, 0, &uri)) || !uri) return "";
  BSTR host = nullptr;
  std::string hostText = SUCCEEDED(uri->GetHost(&host)) ? Lower(TakeText(host)) : "";
  DWORD port = 0;
  bool hasPort = SUCCEEDED(uri->GetPort(&port)) && port != 0;
  uri->Release();
  if (hostText.empty()) return "";
  // An IPv6 host gets brackets, so its colons stay apart from the port's.
  if (hostText.find(':') != std::string::npos && hostText.front() != '[') hostText = "[" + hostText + "]";
  std::string origin = scheme + "://" + hostText;
  // Port 443 is dropped for https but 8443 is kept, so equal origins are equal strings.
  if (hasPort && int(port) != DefaultPort(scheme)) origin += ":" + std::to_string(port);
  return origin;
}

bool StaysInWebView(const std::string& address, const std::string& homeOrigin) {
  if (homeOrigin.empty()) return true;
  std::string scheme = SchemeOf(address);
  // A data:, blob: or srcdoc document could be written by anyone's script; only
  // the empty document stays.
  if (scheme == "about") return address == "about:blank";
  if (scheme == "data" || scheme == "blob") return false;
  // An address without an origin gives "", which cannot equal a home origin known here to be
  // non-empty.
  return OriginOfAddress(address) == homeOrigin;
}

bool IsBrowserAddress(const std::string& address) {
  std::string scheme = SchemeOf(address);
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

}  // namespace platform
