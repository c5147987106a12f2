// One HTTPS exchange with an outside server: one request, one response, no redirect
// followed. Backends: platform/curl (libcurl, opened at the first exchange), and the
// system's HTTP client on Windows. What may be sent where is the caller's rule; this
// layer only carries the exchange out within the bounds it is given.
// Threads: any thread, several exchanges at once. A call blocks until its exchange
// ends (up to the request's bounds), so it belongs on a worker, never on the main
// thread.
//
// Always:
// - the certificate and the host name are verified (against the system's
//   authorities, or only those of `HttpsRouting::caFile`); there is no way to turn
//   verification off;
// - only "https" addresses are reached; the system's proxy settings are honoured
//   (on Linux the https_proxy and no_proxy environment variables);
// - besides the caller's headers, only "Host", "Content-Length" (with a body) and
//   "Accept-Encoding: gzip" go out; a gzip-encoded response is decoded, and the
//   decoded size is what the response bound counts;
// - a header whose value is empty or blanks only is sent with an empty value.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct HttpsHeader {
  std::string name;
  std::string value;
};

// For test programs only: reaches a local server under the real names. Certificate
// and host name verification stay on.
struct HttpsRouting {
  // "host:port:connect-host:connect-port": a connection to host:port goes to
  // connect-host:connect-port instead; the certificate is still checked for host.
  std::vector<std::string> connectTo;
  // A PEM file of the only trusted authorities; "" trusts the system's.
  std::string caFile;
};

struct HttpsRequest {
  std::string method = "POST";  // "POST" sends `body`; "GET" sends none
  std::string url;              // absolute, "https://host[:port]/path"
  std::vector<HttpsHeader> headers;  // as given, in order; no CR, LF or NUL in them
  std::string body;
  long connectLimitMs = 30000;   // to set up the connection, TLS included
  long exchangeLimitMs = 120000;  // the whole exchange, connection included
  size_t responseLimitBytes = size_t(32) << 20;  // the decoded body
  // When it turns true, the exchange ends within about a second (Abandoned).
  const std::atomic<bool>* abandon = nullptr;
  HttpsRouting routing;
};

enum class HttpsFailure {
  None,         // a response arrived, whatever its status
  Unavailable,  // the HTTP client cannot be had on this system
  Refused,      // the request itself is not one this layer sends (not https, bad header)
  Connect,      // no connection: name, route, proxy or connection time-out
  Tls,          // the handshake failed or the certificate or name did not verify
  TimedOut,     // the exchange passed exchangeLimitMs
  TooLarge,     // the decoded body passed responseLimitBytes
  Abandoned,    // *abandon turned true
  Broken,       // the connection broke or the response was not HTTP
};

struct HttpsResult {
  HttpsFailure failure = HttpsFailure::Unavailable;
  long status = 0;         // the response's status code; 0 unless failure is None
  std::string body;        // the decoded body; empty unless failure is None
  std::string redirectTo;  // for a 3xx response with a Location: that target made
                           // absolute against the request's address; "" otherwise
};

// Sends the request and reads its response (see above). Returns a result with
// failure None and the status, body and redirect target of the response, whatever
// the status; otherwise status 0, empty body and the failure's kind. Any thread;
// blocks for the exchange.
HttpsResult HttpsExchange(const HttpsRequest& request);

}  // namespace platform
