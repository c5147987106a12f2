// The program for the web application's end-to-end tests: the same shell, with its
// HTTPS relay routed to a local test gateway. Both gateway host names connect to
// 127.0.0.1 at the port in QUORIN_TEST_GATEWAY_PORT, and only the test authority is
// trusted; certificate and host name checks stay on. It is built with the tests and
// never installed: the program users get has no such route.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/proxy.h"
#include "build_config.h"
#include "platform/window.h"
#include "shell/shell_state.h"
#include "shell/startup.h"

#ifndef QUORIN_PROXY_TEST_PKI
#error "QUORIN_PROXY_TEST_PKI names the folder of the test certificates"
#endif

namespace {

// The port as digits only, 1 to 65535; 0 otherwise.
int TestGatewayPort() {
  const char* text = std::getenv("QUORIN_TEST_GATEWAY_PORT");
  if (!text) return 0;
  const char* end = text + std::strlen(text);
  int port = 0;
  auto [stop, error] = std::from_chars(text, end, port);
  return error == std::errc() && stop == end && port >= 1 && port <= 65535 ? port : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Without a port the relay would reach the real gateway: refuse to run instead.
  int port = TestGatewayPort();
  if (!port) {
    std::fprintf(stderr, "QUORIN_TEST_GATEWAY_PORT must hold the test gateway's port\n");
    return 2;
  }
  ProxyTestRouting routing;
  for (const std::string host : {QUORIN_GATEWAY_API_HOST, QUORIN_GATEWAY_DOMAIN})
    routing.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
  routing.caFile = std::string(QUORIN_PROXY_TEST_PKI) + "/test-ca.pem";
  SetProxyTestRouting(routing);

  if (!StartWindowing(&argc, &argv)) {
    std::fprintf(stderr, "quorin: cannot open the display\n");
    return 1;
  }
  SetShellArguments(argc, argv);
  RunShell();
}
