// Fuzzes the answer to a request text. Whatever the bytes, the answer is one of the
// fixed answers or a 200 with a route's packed body, and nothing but a refusal
// goes to a request that lacks the session token.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "server/assets.h"
#include "server/http_server_internal.h"

namespace {

const std::string Token = "0123456789ABCDEF0123456789ABCDEF";

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckBody(const server::HttpAnswer& answer) {
  const server::Route& route = *answer.route;
  int size = int(route.end - route.start);
  Require(size > 0);
  Require(answer.head.find("\r\nContent-Length: " + std::to_string(size) + "\r\n") != std::string::npos);
  std::vector<uint8_t> body(static_cast<size_t>(size));
  Require(server::UnscrambleAsset(route.start, size, body.data()) == size);
  Require(body[0] == 0x1f && body[1] == 0x8b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    server::FillAssetTable();
    server::BuildRoutes();
    return true;
  }();
  (void)ready;
  // The server reads at most 8191 bytes of a request.
  std::string_view bytes(reinterpret_cast<const char*>(data), size < 8191 ? size : 8191);
  std::string_view request = server::RequestText(bytes);
  std::string logged = server::RequestTextForLog(request);
  Require(logged.size() >= request.size());

  server::HttpAnswer answer = server::AnswerHttpRequest(request, Token);
  bool hasToken = request.find(Token) != std::string_view::npos;
  Require(answer.head.size() > 0 && StartsWith(answer.head, "HTTP/1.1 "));
  if (answer.route) {
    Require(hasToken);
    Require(StartsWith(answer.head, "HTTP/1.1 200 OK\r\nContent-Type: "));
    Require(answer.head.size() >= 4 && answer.head.compare(answer.head.size() - 4, 4, "\r\n\r\n") == 0);
    CheckBody(answer);
  } else if (answer.stopsServer) {
    Require(hasToken);
    Require(StartsWith(answer.head, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 173\r\n"));
  } else {
    Require(StartsWith(answer.head, "HTTP/1.1 403 Forbidden\r\n") || StartsWith(answer.head, "HTTP/1.1 404 Not Found\r\n"));
  }
  return 0;
}
