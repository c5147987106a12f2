// The token-guarded loopback HTTP server: start-up hands it a ServerConfig, it binds
// a port, serves the packed web files on a thread of its own and reports the port.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/assets.h"

namespace server {

// What start-up fixes for the server: the port to serve on and the run's token.
struct ServerConfig {
  int64_t port = 0;               // the remembered or drawn port; 8100 or less: none
  std::string token;              // the session token that requests must carry
  bool allowConcurrency = false;  // copies side by side: a held port is not exchanged
};

// What the start came to.
struct ServerStart {
  int64_t port = 0;      // the port served on, or the fixed port when none is served
  bool serving = false;  // the serving thread listens on `port`
  bool failed = false;   // no port could be had: the failure box was shown, the run must end
};

// Binds the configured port, or the fixed port of the settings "cansetport"/"port",
// or (unless the port is fixed or copies may run side by side) one of 25 random
// ports remembered in "/>"; starts the serving thread on that very socket and waits
// for it. Returns the outcome; a port of 8100 or less starts nothing; when nothing can
// be bound, shows "Failed to start HTTP server!" and reports `failed`. Main thread.
ServerStart StartHttpServer(const ServerConfig& config);

// The answer to one request: `head` goes out as text, followed by the unscrambled
// stored bytes of `route` when there is one.
struct HttpAnswer {
  std::string head;
  const Route* route = nullptr;
  bool stopsServer = false;  // the root page: the last answer the server gives
};
// The answer to the request text: the token rule (cookie, or the address for pages),
// the path and the route lookup in `RouteList`. Never fails: a refusal, 404 or 500
// is an answer too. Only reads; any thread.
HttpAnswer AnswerHttpRequest(std::string_view request, std::string_view sessionToken);

}  // namespace server
