// The token-guarded loopback HTTP server.
#pragma once

#include <atomic>
#include <string>

extern std::atomic<int> ServerStarted;
extern std::atomic<int> ServerStopRequested;
extern std::string StartUrl;

void StartHttpServer();
void HttpServerThread();
