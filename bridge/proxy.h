// The HTTPS relay to the SMS gateway: what the page may send (an HTTPS POST to one of
// the two gateway hosts, every redirect checked again), its bounds, and the workers
// that carry the exchanges out off the main thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/https.h"

namespace bridge {

// Whether the relay may send to this address: "https://" and exactly one of the two
// gateway hosts, in any letter case, up to the first "/". Any thread.
bool IsAllowedProxyUrl(const std::string& url);

// Sends the page's request when it is an HTTPS POST to one of the gateway hosts and
// returns exactly one "cvHttp" answer script; status 0 and an empty body for every
// refusal and failure. Blocks for the whole exchange (up to its bounds), which ends
// early, answered status 0, when *abandon turns true. Any thread; in the program a
// relay worker, never the main thread.
std::string ProxyAnswerScript(const std::string& requestId, const std::string& description,
                              const std::atomic<bool>* abandon = nullptr);

// Queues the request for a relay worker and returns at once. At most
// kProxyWorkerLimit exchanges run at once; later requests wait in the order they
// came. The answer script is handed to `deliver` on the main thread (through
// RunOnMainThread), unless the relay was stopped in between. Main thread.
void StartProxyRequest(const std::string& requestId, const std::string& description,
                       std::function<void(const std::string& script)> deliver);
// Drops the queued requests, abandons the exchanges in flight (their answers are
// never delivered) and waits at most waitMs for the workers to leave; true when
// they all left. A later request starts the relay afresh. Main thread.
bool StopProxyRequests(long waitMs);
// Waits at most waitMs until no request is queued or running and every answer has
// been handed to the main thread; true when so. For hosts that answer one call at a
// time. Main thread.
bool WaitForProxyRequests(long waitMs);

// Bounds of one exchange: the whole exchange, redirects included, and the decoded
// response body held in memory. Reaching either answers status 0, empty body.
inline constexpr long kProxyExchangeLimitMs = 120000;
inline constexpr size_t kProxyResponseLimitBytes = size_t(32) << 20;
inline constexpr int kProxyRedirectLimit = 10;
inline constexpr int kProxyWorkerLimit = 4;

namespace detail {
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
}  // namespace detail

}  // namespace bridge
