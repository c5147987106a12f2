// UTF-8 (the program's text) to UTF-16 (the system's) and back, at the calls into
// the system. Pure; any thread.
#pragma once

#include <string>

namespace platform {

// Invalid UTF-8 becomes U+FFFD; so does an unpaired surrogate on the way back.
std::wstring Wide(const std::string& text);
std::string Narrow(const wchar_t* text, size_t length);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.data(), text.size()); }

}  // namespace platform
