// The answer to one request: the token rule, the path and the route lookup. Kept
// apart from the serving thread so it can be checked and fuzzed on its own.
#include "server/http_server_internal.h"

#include "base/text.h"

namespace server {

namespace {

const char* const ForbiddenAnswer =
    "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n\r\nForbidden";
const char* const EmptyRangeAnswer =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nContent-Length: 18\r\n\r\n"
    "Invalid file range";
const char* const NotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 13\r\nConnection: close\r\n\r\n"
    "404 Not Found";
const char* const RootPage =
    "<!DOCTYPE html><html dir='ltr' lang='en'><head><meta http-equiv='Content-Type' "
    "content='text/html; charset=UTF-8'><title>Error</title></head><body><h1>404</h1></body></html>";

// Pages load only our own files, and no frame, plugin or other base address: script
// that got into a page can neither load code from elsewhere nor open a frame that
// reaches the bridge. The pages have no inline scripts.
const char* const PageSecurityPolicy =
    "Content-Security-Policy: default-src 'self'; frame-src 'none'; object-src 'none'; base-uri 'none'\r\n";

// The text after `marker` up to `stop` or the end; empty when the marker is absent.
std::string_view ValueAfter(std::string_view text, std::string_view marker, std::string_view stop) {
  size_t at = text.find(marker);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + marker.size());
  return rest.substr(0, rest.find(stop));
}

// The second field of the text split at single spaces.
std::string_view SecondField(std::string_view text) {
  size_t first = text.find(' ');
  if (first == std::string_view::npos) return {};
  std::string_view rest = text.substr(first + 1);
  return rest.substr(0, rest.find(' '));
}

bool EndsWithIgnoringAsciiCase(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && base::EqualsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

bool IsPagePath(std::string_view path) {
  return EndsWithIgnoringAsciiCase(path, ".html") || EndsWithIgnoringAsciiCase(path, ".htm") || path == "/" ||
         path.empty();
}

// Compared in place: a request makes no lower-cased copies of its path or the routes'.
const Route* FindRoute(std::string_view path) {
  for (const Route& route : RouteList)
    if (base::EqualsIgnoringAsciiCase(route.path, path)) return &route;
  return nullptr;
}

std::string SuccessHead(const Route& route, bool isPage, std::string_view token) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + route.mimeType + "\r\n";
  if (route.gzip) head += "Content-Encoding: gzip\r\n";
  if (isPage) {
    head += "Set-Cookie: session_token=" + std::string(token) + "; Path=/; HttpOnly; SameSite=Strict\r\n";
    head += PageSecurityPolicy;
  }
  head += "Content-Length: " + std::to_string(route.end - route.start) + "\r\nConnection: close\r\n\r\n";
  return head;
}

}  // namespace

std::string_view RequestText(std::string_view bytes) { return bytes.substr(0, bytes.find('\0')); }

std::string RequestTextForLog(std::string_view request) {
  std::string text;
  text.reserve(request.size() + request.size() / 8);
  for (char c : request) {
    auto byte = uint8_t(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += char(0xC0 | (byte >> 6));
      text += char(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

bool IsSessionToken(std::string_view sessionToken, std::string_view token) {
  if (sessionToken.empty() || sessionToken.size() != token.size()) return false;
  unsigned difference = 0;
  for (size_t i = 0; i < token.size(); ++i) difference |= unsigned(uint8_t(sessionToken[i] ^ token[i]));
  return difference == 0;
}

HttpAnswer AnswerHttpRequest(std::string_view request, std::string_view token) {
  std::string_view cookie = ValueAfter(request, "Cookie: ", "\r\n");
  std::string_view cookieToken = ValueAfter(cookie, "session_token=", ";");
  std::string_view path = "/";
  if (request.find("GET ") != std::string_view::npos) path = SecondField(request);
  std::string_view queryToken;
  if (size_t question = path.find('?'); question != std::string_view::npos) {
    queryToken = ValueAfter(path.substr(question + 1), "token=", "&");
    path = path.substr(0, question);
  }
  if (path.size() >= 2 && path.back() == '/') path.remove_suffix(1);

  bool isPage = IsPagePath(path);
  bool allowed = IsSessionToken(token, cookieToken) || (isPage && IsSessionToken(token, queryToken));
  HttpAnswer answer;
  if (!allowed) {
    answer.head = ForbiddenAnswer;
  } else if (const Route* route = FindRoute(path)) {
    if (route->end - route->start < 1) {
      answer.head = EmptyRangeAnswer;
    } else {
      answer.head = SuccessHead(*route, isPage, token);
      answer.route = route;
    }
  } else if (path == "/" || path.empty()) {
    answer.head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                  std::to_string(std::string_view(RootPage).size()) + "\r\nConnection: close\r\n\r\n" + RootPage;
    answer.stopsServer = true;
  } else {
    answer.head = NotFoundAnswer;
  }
  return answer;
}

}  // namespace server
