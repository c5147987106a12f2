// Test programs only: routes the shell's HTTPS relay to a local test gateway. Both
// gateway host names connect to 127.0.0.1 at the port in QUORIN_TEST_GATEWAY_PORT,
// and only the test authority is trusted; certificate and host name checks stay on.
// The authority is this build's, or the certificate file QUORIN_TEST_GATEWAY_CA names
// (the Windows build's program reaching the gateway of the Linux build).
#pragma once

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/proxy.h"
#include "build_config.h"

#ifndef QUORIN_PROXY_TEST_PKI
#error "QUORIN_PROXY_TEST_PKI names the folder of the test certificates"
#endif

// The port as digits only, 1 to 65535; 0 otherwise.
inline int TestGatewayPort() {
  const char* text = std::getenv("QUORIN_TEST_GATEWAY_PORT");
  if (!text) return 0;
  const char* end = text + std::strlen(text);
  int port = 0;
  auto [stop, error] = std::from_chars(text, end, port);
  return error == std::errc() && stop == end && port >= 1 && port <= 65535 ? port : 0;
}

// False when no port is given: the relay would then reach the real gateway, and the
// program must not run.
inline bool RouteRelayToTestGateway() {
  int port = TestGatewayPort();
  if (!port) return false;
  bridge::detail::ProxyTestRouting routing;
  for (const std::string host : {QUORIN_GATEWAY_API_HOST, QUORIN_GATEWAY_DOMAIN})
    routing.connectTo.push_back(host + ":443:127.0.0.1:" + std::to_string(port));
  const char* authority = std::getenv("QUORIN_TEST_GATEWAY_CA");
  routing.caFile = authority && *authority ? authority : std::string(QUORIN_PROXY_TEST_PKI) + "/test-ca.pem";
  bridge::detail::SetProxyTestRouting(routing);
  return true;
}
