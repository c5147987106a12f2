// The token-guarded loopback HTTP server.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/assets.h"

extern std::atomic<int> ServerStarted;
extern std::atomic<int> ServerStopRequested;
// The port the serving thread listens on; 0 until it has its listening server.
extern std::atomic<int64_t> ServedPort;
extern std::string StartUrl;

// Binds the remembered port (or, unless the port is fixed or copies may run side by
// side, one of 25 random ports), starts the serving thread on that very socket and
// sets StartUrl. When nothing can be bound, or the thread does not start serving, it
// shows the failure box, asks to quit (status 0) and returns false. Main thread.
bool StartHttpServer();
// The serving thread: serves on the socket StartHttpServer bound, or binds
// ShellState.ServerPort itself when none was handed over. Its failure boxes are shown
// by the main thread. Its own thread.
void HttpServerThread();

// The answer to one request: `head` goes out as text, followed by the unscrambled
// stored bytes of `route` when there is one.
struct HttpAnswer {
  std::string head;
  const Route* route = nullptr;
  bool stopsServer = false;  // the root page: the last answer the server gives
};
// The answer to the request text against `SessionToken` and `RouteList`. Only reads.
HttpAnswer AnswerHttpRequest(std::string_view request);
// The request's text: its bytes up to the first zero byte.
std::string_view RequestText(std::string_view bytes);
// The request text for the developer log: every byte is one Latin-1 character,
// written as UTF-8, so no byte is lost.
std::string RequestTextForLog(std::string_view request);
// Whether the token is the session token's exact text; takes the same time
// wherever the first difference is. An empty session token matches nothing.
bool IsSessionToken(std::string_view sessionToken, std::string_view token);
