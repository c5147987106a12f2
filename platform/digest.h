// Message digests. Backends: platform/glib (GLib's checksums, already in the
// program's process on the gtk platform), platform/win32 (BCrypt). Every call may be
// made from any thread.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits; never fails.
std::string Sha256Hex(std::string_view text);

}  // namespace platform
