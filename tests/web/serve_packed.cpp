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
#include "shell/shell_state.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quorin_web_server <token> <port>\n");
    return 2;
  }
  ShellState.SessionToken = argv[1];
  ShellState.ServerPort = std::atoll(argv[2]);
  FillAssetTable();
  StartHttpServer();
  if (ServerStarted != 1 || StartUrl.empty()) {
    std::fprintf(stderr, "the server did not start\n");
    return 1;
  }
  std::printf("%s\n", StartUrl.c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
