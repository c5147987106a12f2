#include "server/http_server.h"
std::atomic<int> ServerStarted{0};
std::atomic<int> ServerStopRequested{0};
std::string StartUrl;
void StartHttpServer() {}
void HttpServerThread() {}
