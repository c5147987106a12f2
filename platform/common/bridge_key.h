// What every web view backend's bound function shares: the run's random key that
// marks the program's own messages, and a text written as a script string literal.
// Main thread.
#pragma once

#include <string>

namespace platform {

// 32 lower-case hexadecimal digits, the same for the whole run; empty when no random
// bytes could be had (then no message is taken).
const std::string& BridgeKey();
// `text` as a double-quoted script string (quotes, backslashes and control
// characters escaped).
std::string JsonQuoted(const std::string& text);

}  // namespace platform
