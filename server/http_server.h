// The token-guarded loopback HTTP server.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "server/assets.h"

extern std::atomic<int> ServerStarted;
extern std::atomic<int> ServerStopRequested;
extern std::string StartUrl;

void StartHttpServer();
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
