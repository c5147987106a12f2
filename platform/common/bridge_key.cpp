/*
 * Makes the run's random key on first use and writes text as a quoted script literal, byte by
 * byte.
 */
#include "platform/common/bridge_key.h"

#include <cstdint>
#include <cstdio>

#include "platform/os.h"

namespace platform {

const std::string& BridgeKey() {
  static const std::string key = [] {
    uint8_t bytes[16];
    // A failure is kept too: the static is set once, so later calls never retry.
    if (!OsRandomBytes(bytes, sizeof bytes)) return std::string();
    std::string hex;
    for (uint8_t byte : bytes) {
      hex += "0123456789abcdef"[byte >> 4];
      hex += "0123456789abcdef"[byte & 15];
    }
    return hex;
  }();
  return key;
}

std::string JsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  // Unsigned, so UTF-8 bytes from 0x80 up are copied unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      quoted += escaped;
    } else {
      quoted += char(c);
    }
  }
  return quoted + "\"";
}

}  // namespace platform
