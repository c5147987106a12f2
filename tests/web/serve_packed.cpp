// Serves the packed web files with the shell's own HTTP server, for the browser
// tests: quorin_web_server <token> <port>. Prints the start address on its first line
// once the server listens, then serves until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "server/assets.h"
#include "server/http_server.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorin_web_server <token> <port>\n");
    return 2;
  }
  server::ServerConfig config;
  config.token = argv[1];
  config.port = std::atoll(argv[2]);
  server::FillAssetTable();
  server::ServerStart start = server::StartHttpServer(config);
  if (!start.serving) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  std::printf("http://127.0.0.1:%lld/index.html\n", static_cast<long long>(start.port));
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
