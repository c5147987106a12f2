// The server's parts that its own files and its tests share; not for other modules.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "server/http_server.h"

namespace server {

// 1 once the serving thread listens; reset by StartHttpServer. Any thread.
extern std::atomic<int> ServerStarted;
// 1 once the root page was served: the serving thread then ends. Any thread.
extern std::atomic<int> ServerStopRequested;

// A serving thread's body for the tests: binds config.port (and shows "Cannot start
// HTTP server!" when it cannot), then serves as the thread that StartHttpServer
// starts on the socket it bound; returns when the root page was served. Its own
// thread.
void HttpServerThread(const ServerConfig& config);
// The request's text: its bytes up to the first zero byte. Pure.
std::string_view RequestText(std::string_view bytes);
// The request text for the developer log: every byte is one Latin-1 character,
// written as UTF-8, so no byte is lost. Pure.
std::string RequestTextForLog(std::string_view request);
// Whether the token is the session token's exact text; takes the same time
// wherever the first difference is. An empty session token matches nothing. Pure.
bool IsSessionToken(std::string_view sessionToken, std::string_view token);

}  // namespace server
