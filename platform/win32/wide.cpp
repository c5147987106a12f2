/*
 * Converts text between UTF-8 and UTF-16 by calling the system's converter twice, first to measure
 * and then to fill a string of exactly that size.
 */
#include "platform/win32/wide.h"

#include <windows.h>

namespace platform {

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  // The explicit byte count means no terminator is counted in the length.
  int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), length);
  return wide;
}

std::string Narrow(const wchar_t* text, size_t length) {
  if (!text || length == 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(size_t(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, int(length), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace platform
