// The HTTPS relay to the SMS gateway.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

bool IsAllowedProxyUrl(const std::string& url);

// Sends the page's request when it is an HTTPS POST to one of the two gateway hosts
// and returns exactly one "cvHttp" answer script, status 0 and an empty body for
// every refusal and failure. Blocks for the whole exchange (up to its bounds).
std::string ProxyAnswerScript(const std::string& requestId, const std::string& description);

// Bounds of one exchange: the whole exchange, redirects included, and the decoded
// response body held in memory. Reaching either answers status 0, empty body.
inline constexpr long kProxyExchangeLimitMs = 120000;
inline constexpr size_t kProxyResponseLimitBytes = size_t(32) << 20;
inline constexpr int kProxyRedirectLimit = 10;

// For tests only: lets a test reach a local server under the gateway's names.
// Certificate and host name verification stay on.
struct ProxyTestRouting {
  // libcurl "connect to" entries, "host:port:connect-host:connect-port".
  std::vector<std::string> connectTo;
  // A file of trusted authorities used instead of the system's.
  std::string caFile;
  long exchangeLimitMs = kProxyExchangeLimitMs;
  size_t responseLimitBytes = kProxyResponseLimitBytes;
};
void SetProxyTestRouting(const ProxyTestRouting& routing);
