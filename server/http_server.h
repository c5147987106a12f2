// The token-guarded loopback HTTP server.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/assets.h"

// What start-up fixes for the server: the port to serve on and the run's token.
struct ServerConfig {
  int64_t port = 0;               // the remembered or drawn port; 8100 or less: none
  std::string token;              // the session token that requests must carry
  bool allowConcurrency = false;  // copies side by side: a held port is not exchanged
};

// What the start came to.
struct ServerStart {
  int64_t port = 0;       // the port served on, or the fixed port when none is served
  bool serving = false;   // the serving thread listens on `port`
  bool failed = false;    // no port could be had: the failure box was shown, the run must end
};

extern std::atomic<int> ServerStarted;
extern std::atomic<int> ServerStopRequested;
// The port the serving thread listens on; 0 until it has its listening server.
extern std::atomic<int64_t> ServedPort;
// The start page's address, "http://127.0.0.1:<port>/index.html". Start-up writes it;
// the bridge reads it until it is given its home origin as a value.
extern std::string StartUrl;

// Binds the configured port, or the fixed port of the settings "cansetport"/"port",
// or (unless the port is fixed or copies may run side by side) one of 25 random ports
// remembered in "/>"; then starts the serving thread on that very socket and waits
// for it. A port of 8100 or less starts nothing. When nothing can be bound, shows
// "Failed to start HTTP server!" and reports `failed`. Main thread.
ServerStart StartHttpServer(const ServerConfig& config);
// The serving thread's body: serves on the socket StartHttpServer bound, or binds
// config.port itself when none was handed over; returns when the root page was
// served. Its own thread.
void HttpServerThread(const ServerConfig& config);

// The answer to one request: `head` goes out as text, followed by the unscrambled
// stored bytes of `route` when there is one.
struct HttpAnswer {
  std::string head;
  const Route* route = nullptr;
  bool stopsServer = false;  // the root page: the last answer the server gives
};
// The answer to the request text against the session token and `RouteList`. Only
// reads; any thread.
HttpAnswer AnswerHttpRequest(std::string_view request, std::string_view sessionToken);
// The request's text: its bytes up to the first zero byte.
std::string_view RequestText(std::string_view bytes);
// The request text for the developer log: every byte is one Latin-1 character,
// written as UTF-8, so no byte is lost.
std::string RequestTextForLog(std::string_view request);
// Whether the token is the session token's exact text; takes the same time
// wherever the first difference is. An empty session token matches nothing.
bool IsSessionToken(std::string_view sessionToken, std::string_view token);
