// The local HTTP server: port choice and start, the serving thread, and the answer
// to each request.
#include "server/http_server.h"

#include <algorithm>
#include <new>
#include <random>

#include "base/text.h"
#include "platform/net.h"
#include "platform/os.h"
#include "platform/window.h"
#include "settings/settings.h"
#include "shell/devlog.h"
#include "shell/shell_state.h"

std::atomic<int> ServerStarted{0};
std::atomic<int> ServerStopRequested{0};
std::string StartUrl;

namespace {

constexpr int ReceiveBufferSize = 8192;
constexpr int StalledSendLimit = 2500;  // consecutive 2 ms waits on a client that takes nothing
constexpr int PollTimeoutMs = 1000;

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

bool IsPagePath(std::string_view path) {
  std::string lower = AsciiLower(path);
  return EndsWith(lower, ".html") || EndsWith(lower, ".htm") || lower == "/" || lower.empty();
}

const Route* FindRoute(std::string_view path) {
  std::string wanted = AsciiLower(path);
  for (const Route& route : RouteList)
    if (AsciiLower(route.path) == wanted) return &route;
  return nullptr;
}

std::string SuccessHead(const Route& route, bool isPage) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + route.mimeType + "\r\n";
  if (route.gzip) head += "Content-Encoding: gzip\r\n";
  if (isPage)
    head += "Set-Cookie: session_token=" + ShellState.SessionToken + "; Path=/; HttpOnly; SameSite=Strict\r\n";
  head += "Content-Length: " + std::to_string(route.end - route.start) + "\r\nConnection: close\r\n\r\n";
  return head;
}

// Sends `size` stored bytes unscrambled, a window's worth at a time. A client that
// takes nothing for StalledSendLimit waits in a row, or a failed send, ends the body.
void SendUnscrambled(NetConnection client, const uint8_t* source, int size, uint8_t* window, int windowSize) {
  int idle = 0;
  for (int done = 0; done < size;) {
    int piece = std::min(windowSize, size - done);
    UnscrambleAsset(source + done, piece, window);
    for (int sent = 0; sent < piece;) {
      int accepted = NetSendBytes(client, window + sent, piece - sent);
      if (accepted < 0) return;
      if (accepted > 0) {
        sent += accepted;
        idle = 0;
        continue;
      }
      if (++idle > StalledSendLimit) return;
      NetWaitWritable(client, 2);
    }
    done += piece;
  }
}

void SendBody(NetConnection client, const Route& route) {
  int size = int(route.end - route.start);
  uint8_t* whole = new (std::nothrow) uint8_t[size_t(size)];
  if (whole) {
    SendUnscrambled(client, route.start, size, whole, size);
    delete[] whole;
    return;
  }
  // No buffer for the whole body: unscramble it on the way, piece by piece.
  uint8_t piece[4096];
  SendUnscrambled(client, route.start, size, piece, int(sizeof piece));
}

void ServeOneRequest(NetServer server, char* buffer) {
  NetConnection client = NetEventClient(server);
  int received = NetReceive(client, buffer, ReceiveBufferSize - 1);
  if (received <= 0) {
    NetCloseConnection(client);
    return;
  }
  buffer[received] = '\0';
  std::string_view request = RequestText(std::string_view(buffer, size_t(received)));
  WriteDeveloperLog(RequestTextForLog(request));
  HttpAnswer answer = AnswerHttpRequest(request);
  if (answer.stopsServer) ServerStopRequested = 1;
  NetSendText(client, answer.head);
  if (answer.route) SendBody(client, *answer.route);
  NetCloseConnection(client);
}

int64_t RandomServerPort() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int64_t>(60000, 65000)(generator);
}

bool ProbePort(int64_t port) {
  NetServer probe = NetCreateServer(port, "127.0.0.1");
  if (!probe) return false;
  NetCloseServer(probe);
  return true;
}

// Up to 25 random ports; the first that can be bound is remembered in "/>".
bool ProbeRandomPorts() {
  for (int attempt = 0; attempt < 25; ++attempt) {
    ShellState.ServerPort = RandomServerPort();
    if (ProbePort(ShellState.ServerPort)) {
      WriteSetting("/>", ReplaceAll(EncodePort(int32_t(ShellState.ServerPort)), "=", ""));
      return true;
    }
  }
  return false;
}

void StartServerThreadAndWait() {
  BuildRoutes();
  NetStartThread(HttpServerThread);
  for (int pauses = 0; ServerStarted == 0 && pauses < 100;) {
    OsPause(50);
    ++pauses;
    if (ServerStopRequested == 1) ShowMessageBox("Velnor Control Center", "An attempt To gain unauthorized access...");
  }
  if (ServerStarted == 0) {
    ShowMessageBox("Error", "Failed to start HTTP server!", BoxErrorIcon);
    EndProgram();
  }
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

HttpAnswer AnswerHttpRequest(std::string_view request) {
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
  const std::string& token = ShellState.SessionToken;
  bool allowed = IsSessionToken(token, cookieToken) || (isPage && IsSessionToken(token, queryToken));
  HttpAnswer answer;
  if (!allowed) {
    answer.head = ForbiddenAnswer;
  } else if (const Route* route = FindRoute(path)) {
    if (route->end - route->start < 1) {
      answer.head = EmptyRangeAnswer;
    } else {
      answer.head = SuccessHead(*route, isPage);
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

void HttpServerThread() {
  NetServer server = NetCreateServer(ShellState.ServerPort, "127.0.0.1");
  if (!server) {
    ShowMessageBox("Quorin", "Cannot start HTTP server!");
    return;
  }
  ServerStarted = 1;
  char* buffer = new (std::nothrow) char[ReceiveBufferSize];
  if (!buffer) {
    ShowMessageBox("Quorin", "Memory allocation failed!");
    return;
  }
  // The layer waits for readiness, so the loop sleeps while nobody asks.
  while (ServerStopRequested == 0)
    if (NetPollServerEvent(server, PollTimeoutMs) == NetEventDataArrived) ServeOneRequest(server, buffer);
  delete[] buffer;
}

void StartHttpServer() {
  int32_t candidate = int32_t(uint32_t(uint64_t(TextToNumber(ReadSetting("port")))));
  bool fixed = ReadSetting("cansetport") == "1" && candidate > 0;
  if (fixed) ShellState.ServerPort = candidate;
  if (ShellState.ServerPort <= 8100) return;

  bool bound = ProbePort(ShellState.ServerPort);
  if (!bound && !ShellState.AllowConcurrency && !fixed) bound = ProbeRandomPorts();
  if (bound) StartServerThreadAndWait();
  else ServerStarted = 1;
  StartUrl = "http://127.0.0.1:" + std::to_string(ShellState.ServerPort) + "/index.html";
}
