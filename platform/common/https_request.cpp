/*
 * Checks a request's address, method and headers without touching the network, stopping at the
 * first breach.
 */
#include "platform/common/https_request.h"

#include "base/text.h"

namespace platform {

namespace {
// The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
bool IsSafeHeaderText(const std::string& text) { return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }
}  // namespace

bool HttpsRequestIsSendable(const HttpsRequest& request) {
  if (base::AsciiLower(request.url.substr(0, 8)) != "https://") return false;
  if (request.method != "POST" && request.method != "GET") return false;
  for (const HttpsHeader& header : request.headers)
    if (header.name.empty() || header.name.find(':') != std::string::npos || !IsSafeHeaderText(header.name) ||
        !IsSafeHeaderText(header.value))
      return false;
  return true;
}

}  // namespace platform
