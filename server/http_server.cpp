// The local HTTP server: port choice and start, and the serving thread.
#include "server/http_server_internal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <random>
#include <utility>

#include "base/messages.h"
#include "base/text.h"
#include "devlog/devlog.h"
#include "platform/net.h"
#include "platform/main_thread.h"
#include "platform/os.h"
#include "platform/window.h"
#include "settings/settings.h"

namespace server {

std::atomic<int> ServerStarted{0};
std::atomic<int> ServerStopRequested{0};

namespace {

constexpr int ReceiveBufferSize = 8192;
constexpr int StalledSendLimit = 2500;  // consecutive 2 ms waits on a client that takes nothing
constexpr int PollTimeoutMs = 1000;

// Sends `size` bytes. A client that takes nothing for StalledSendLimit waits in a
// row, or a failed send, ends them; `idle` counts those waits across calls.
bool SendAll(platform::NetConnection client, const uint8_t* bytes, int size, int& idle) {
  for (int sent = 0; sent < size;) {
    int accepted = platform::NetSendBytes(client, bytes + sent, size - sent);
    if (accepted < 0) return false;
    if (accepted > 0) {
      sent += accepted;
      idle = 0;
      continue;
    }
    if (++idle > StalledSendLimit) return false;
    platform::NetWaitWritable(client, 2);
  }
  return true;
}

// The head and the route's stored bytes unscrambled behind it, in one fresh buffer
// and so in one send where the connection takes it all. Without room for that
// buffer, the head goes alone and the body is unscrambled on the way, piece by piece.
void SendAnswer(platform::NetConnection client, const std::string& head, const Route& route) {
  int size = int(route.end - route.start);
  int headSize = int(head.size());
  int idle = 0;
  if (uint8_t* whole = new (std::nothrow) uint8_t[size_t(headSize) + size_t(size)]) {
    std::memcpy(whole, head.data(), size_t(headSize));
    UnscrambleAsset(route.start, size, whole + headSize);
    SendAll(client, whole, headSize + size, idle);
    delete[] whole;
    return;
  }
  platform::NetSendText(client, head);
  uint8_t piece[4096];
  for (int done = 0; done < size; done += int(sizeof piece)) {
    int count = std::min(int(sizeof piece), size - done);
    UnscrambleAsset(route.start + done, count, piece);
    if (!SendAll(client, piece, count, idle)) return;
  }
}

void ServeOneRequest(platform::NetServer server, char* buffer, const std::string& token) {
  platform::NetConnection client = platform::NetEventClient(server);
  int received = platform::NetReceive(client, buffer, ReceiveBufferSize - 1);
  if (received <= 0) {
    platform::NetCloseConnection(client);
    return;
  }
  buffer[received] = '\0';
  std::string_view request = RequestText(std::string_view(buffer, size_t(received)));
  if (devlog::DeveloperLogOpen()) devlog::WriteDeveloperLog(RequestTextForLog(request));
  HttpAnswer answer = AnswerHttpRequest(request, token);
  if (answer.stopsServer) ServerStopRequested = 1;
  if (answer.route) SendAnswer(client, answer.head, *answer.route);
  else platform::NetSendText(client, answer.head);
  platform::NetCloseConnection(client);
}

int64_t RandomServerPort() {
  static std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int64_t>(60000, 65000)(generator);
}

platform::NetServer BindLoopback(int64_t port) { return platform::NetCreateServer(port, "127.0.0.1"); }

// Up to 25 random ports; the first that can be bound is remembered in "/>" and
// becomes `port`.
platform::NetServer BindRandomPort(int64_t& port) {
  for (int attempt = 0; attempt < 25; ++attempt) {
    int64_t candidate = RandomServerPort();
    if (platform::NetServer server = BindLoopback(candidate)) {
      settings::WriteSetting("/>", base::ReplaceAll(settings::EncodePort(int32_t(candidate)), "=", ""));
      port = candidate;
      return server;
    }
  }
  return 0;
}

// One pause of the start wait: 50 ms, cut short once the thread has its listening
// server, so that start-up does not sit out the rest of the pause.
void PauseForServerStart() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (ServerStarted == 0 && std::chrono::steady_clock::now() < end) platform::OsPause(1);
}

ServerStart NoServer() {
  platform::ShowMessageBox(base::ErrorTitle, base::ServerStartFailedText, platform::BoxErrorIcon);
  ServerStart start;
  start.failed = true;
  return start;
}

// Serves on `server` until the root page was served. The serving thread's body.
void ServeRequests(platform::NetServer server, const ServerConfig& config) {
  ServerStarted = 1;
  char* buffer = new (std::nothrow) char[ReceiveBufferSize];
  if (!buffer) {
    platform::RunOnMainThread([] { platform::ShowMessageBox(base::ProductName, base::ServerNoMemoryText); });
    return;
  }
  // The layer waits for readiness, so the loop sleeps while nobody asks.
  while (ServerStopRequested == 0) {
    if (platform::NetPollServerEvent(server, PollTimeoutMs) == platform::NetEventDataArrived)
      ServeOneRequest(server, buffer, config.token);
  }
  delete[] buffer;
}

// The serving thread takes the socket StartHttpServer bound, so the port is never
// free between the choice and the serving, and its configuration by value.
bool StartServerThreadAndWait(platform::NetServer server, const ServerConfig& config) {
  BuildRoutes();
  platform::NetStartThread([server, config] { ServeRequests(server, config); });
  for (int pauses = 0; ServerStarted == 0 && pauses < 100;) {
    PauseForServerStart();
    ++pauses;
    if (ServerStopRequested == 1)
      platform::ShowMessageBox(base::UnauthorizedAccessTitle, base::UnauthorizedAccessText);
  }
  return ServerStarted != 0;
}

}  // namespace

void HttpServerThread(const ServerConfig& config) {
  platform::NetServer server = BindLoopback(config.port);
  if (!server) {
    platform::RunOnMainThread([] { platform::ShowMessageBox(base::ProductName, base::ServerCannotListenText); });
    return;
  }
  ServeRequests(server, config);
}

ServerStart StartHttpServer(const ServerConfig& config) {
  ServerStarted = 0;
  ServerStopRequested = 0;
  ServerStart start;
  start.port = config.port;
  int32_t candidate = int32_t(uint32_t(uint64_t(base::TextToNumber(settings::ReadSetting("port")))));
  bool fixed = settings::ReadSetting("cansetport") == "1" && candidate > 0;
  if (fixed) start.port = candidate;
  if (start.port <= 8100) return start;

  // Another program may hold the port: the start page, with its token, only ever
  // goes to a port this process holds.
  platform::NetServer server = BindLoopback(start.port);
  if (!server && !config.allowConcurrency && !fixed) server = BindRandomPort(start.port);
  if (!server) return NoServer();
  ServerConfig served = config;
  served.port = start.port;
  if (!StartServerThreadAndWait(server, served)) return NoServer();
  start.serving = true;
  return start;
}

}  // namespace server
