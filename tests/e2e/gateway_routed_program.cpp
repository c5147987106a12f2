// The program for the web application's end-to-end tests: the same shell, with its
// HTTPS relay routed to a local test gateway. Both gateway host names connect to
// 127.0.0.1 at the port in QUORIN_TEST_GATEWAY_PORT, and only the test authority is
// trusted; certificate and host name checks stay on. It is built with the tests and
// never installed: the program users get has no such route.
#include <cstdio>

#include "tests/support/gateway_route.h"
#include "platform/window.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  // Without a port the relay would reach the real gateway: refuse to run instead.
  if (!RouteRelayToTestGateway()) {
    std::fprintf(stderr, "QUORIN_TEST_GATEWAY_PORT must hold the test gateway's port\n");
    return 2;
  }

  if (!platform::StartWindowing(&argc, &argv)) {
    std::fprintf(stderr, "quorin: cannot open the display\n");
    return 1;
  }
  shell::SetShellArguments(argc, argv);
  shell::RunShell();
}
