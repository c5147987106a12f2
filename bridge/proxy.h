// The HTTPS relay to the SMS gateway: what the page may send (an HTTPS POST to one of
// the two gateway hosts, every redirect checked again) and its bounds.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/https.h"

// Whether the relay may send to this address: "https://" and exactly one of the two
// gateway hosts, in any letter case, up to the first "/". Any thread.
bool IsAllowedProxyUrl(const std::string& url);

// Sends the page's request when it is an HTTPS POST to one of the gateway hosts and
// returns exactly one "cvHttp" answer script; status 0 and an empty body for every
// refusal and failure. Blocks for the whole exchange (up to its bounds), which ends
// early, answered status 0, when *abandon turns true. Any thread but the main one.
std::string ProxyAnswerScript(const std::string& requestId, const std::string& description,
                              const std::atomic<bool>* abandon = nullptr);

// Bounds of one exchange: the whole exchange, redirects included, and the decoded
// response body held in memory. Reaching either answers status 0, empty body.
inline constexpr long kProxyExchangeLimitMs = 120000;
inline constexpr size_t kProxyResponseLimitBytes = size_t(32) << 20;
inline constexpr int kProxyRedirectLimit = 10;

// For tests only: lets a test reach a local server under the gateway's names.
// Certificate and host name verification stay on.
struct ProxyTestRouting {
  // "host:port:connect-host:connect-port" entries (HttpsRouting::connectTo).
  std::vector<std::string> connectTo;
  // A file of trusted authorities used instead of the system's.
  std::string caFile;
  long exchangeLimitMs = kProxyExchangeLimitMs;
  size_t responseLimitBytes = kProxyResponseLimitBytes;
};
// Used by the exchanges that start after the call. Any thread.
void SetProxyTestRouting(const ProxyTestRouting& routing);
