// Winsock 2 backend of platform/net.h: non-blocking sockets on WSAPoll.
//
// The polling thread accepts connections and reads each request into the
// connection's own record until it is complete, so one slow or silent client never
// holds up the others. Socket handles are kernel handles, which fit in 32 bits, so
// they travel as the int handles of the header.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

SOCKET Socket(int handle) { return SOCKET(uintptr_t(unsigned(handle))); }
void CloseSocket(int handle) { closesocket(Socket(handle)); }
bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// Winsock is started once for the process and never stopped: a server thread may
// still be polling while the process exits.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool MakeNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

using Clock = std::chrono::steady_clock;

// How long unread request bytes are drained after the answer before the socket is
// closed; closing with unread bytes would reset the connection under the answer.
constexpr int DrainDeadlineMs = 2000;
constexpr int DrainingLimit = 64;

enum class Stage { Reading, Complete, Draining };

struct ConnectionRecord {
  NetServer server = 0;
  Stage stage = Stage::Reading;
  std::string bytes;
  Clock::time_point deadline;
  uint64_t order = 0;
  bool endedAtHeaders = false;  // complete because "\r\n\r\n" arrived
  bool watched = false;         // in the server's poll set
};

struct ServerRecord {
  NetConnection eventClient = 0;
  std::deque<NetConnection> ready;
};

// The tables live until the process ends and are never destroyed: a server thread is
// never joined and may still be polling while the process exits.
std::mutex& tableLock = *new std::mutex;
std::map<NetServer, ServerRecord>& servers = *new std::map<NetServer, ServerRecord>;
std::map<NetConnection, ConnectionRecord>& connections = *new std::map<NetConnection, ConnectionRecord>;
uint64_t nextOrder = 1;

void Forget(NetConnection fd) {
  connections.erase(fd);
  CloseSocket(fd);
}

void MarkComplete(ServerRecord& server, NetConnection fd, ConnectionRecord& record) {
  record.stage = Stage::Complete;
  record.watched = false;
  server.ready.push_back(fd);
}

// The oldest connection of the server in the stage, when there are `limit` of them.
NetConnection OldestWhenFull(NetServer server, Stage stage, int limit) {
  int count = 0;
  NetConnection oldest = 0;
  uint64_t oldestOrder = UINT64_MAX;
  for (auto& [fd, record] : connections) {
    if (record.server != server || record.stage != stage) continue;
    ++count;
    if (record.order < oldestOrder) {
      oldestOrder = record.order;
      oldest = fd;
    }
  }
  return count >= limit ? oldest : 0;
}

// Reads what has arrived; the request is complete at the end of its headers, at the
// byte limit, or when the client stopped sending.
void ReadRequest(ServerRecord& server, NetConnection fd, ConnectionRecord& record) {
  char chunk[NetRequestLimit];
  while (int(record.bytes.size()) < NetRequestLimit) {
    size_t before = record.bytes.size();
    int got = recv(Socket(fd), chunk, NetRequestLimit - int(before), 0);
    if (got > 0) {
      record.bytes.append(chunk, size_t(got));
      size_t from = before >= 3 ? before - 3 : 0;
      if (std::string_view(record.bytes).find("\r\n\r\n", from) != std::string_view::npos) {
        record.endedAtHeaders = true;
        return MarkComplete(server, fd, record);
      }
      continue;
    }
    if (got < 0 && WouldBlock()) return;
    // The client stopped sending (0) or the connection failed.
    if (got == 0 && !record.bytes.empty()) return MarkComplete(server, fd, record);
    return Forget(fd);
  }
  MarkComplete(server, fd, record);
}

// Discards late request bytes; closes at the client's end or on failure.
void Drain(NetConnection fd) {
  char sink[16384];
  for (int turn = 0; turn < 8; ++turn) {
    int got = recv(Socket(fd), sink, sizeof sink, 0);
    if (got > 0) continue;
    if (got < 0 && WouldBlock()) return;
    return Forget(fd);
  }
}

void AcceptClients(NetServer server, ServerRecord& record) {
  for (int turn = 0; turn < 256; ++turn) {
    SOCKET accepted = accept(Socket(server), nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAECONNRESET) continue;  // a client that gave up
      return;                                           // none left
    }
    if (!MakeNonBlocking(accepted)) {
      closesocket(accepted);
      continue;
    }
    NetConnection fd = int(accepted);
    if (NetConnection oldest = OldestWhenFull(server, Stage::Reading, NetPendingLimit)) Forget(oldest);
    ConnectionRecord& connection = connections[fd];
    connection = ConnectionRecord{};
    connection.server = server;
    connection.deadline = Clock::now() + std::chrono::milliseconds(NetRequestDeadlineMs);
    connection.order = nextOrder++;
    // Most requests are whole by the time they are accepted; only the others are
    // watched for the rest of their bytes.
    ReadRequest(record, fd, connection);
    auto reading = connections.find(fd);
    if (reading != connections.end() && reading->second.stage == Stage::Reading) reading->second.watched = true;
  }
}

// Deadlines: a request that took too long is handed out with what came, or closed
// when nothing came; a drained connection is closed. Returns the next deadline.
Clock::time_point ExpireConnections(NetServer server, ServerRecord& record, Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  for (auto it = connections.begin(); it != connections.end();) {
    NetConnection fd = it->first;
    ConnectionRecord& connection = it->second;
    ++it;
    if (connection.server != server || connection.stage == Stage::Complete) continue;
    if (connection.deadline > now) {
      if (connection.deadline < next) next = connection.deadline;
    } else if (connection.stage == Stage::Reading && !connection.bytes.empty()) {
      MarkComplete(record, fd, connection);
    } else {
      Forget(fd);
    }
  }
  return next;
}

void HandleReadiness(NetServer server, ServerRecord& record, int fd) {
  if (fd == server) return AcceptClients(server, record);
  auto it = connections.find(fd);
  if (it == connections.end()) return;
  if (it->second.stage == Stage::Reading) ReadRequest(record, fd, it->second);
  else if (it->second.stage == Stage::Draining) Drain(fd);
}

int MillisecondsUntil(Clock::time_point moment, Clock::time_point now) {
  if (moment == Clock::time_point::max()) return -1;
  if (moment <= now) return 0;
  auto span = std::chrono::ceil<std::chrono::milliseconds>(moment - now).count();
  return span > 60000 ? 60000 : int(span);
}

// The listening socket and the server's watched connections, for WSAPoll.
std::vector<WSAPOLLFD> PollSet(NetServer server) {
  std::vector<WSAPOLLFD> set{{Socket(server), POLLRDNORM, 0}};
  for (auto& [fd, record] : connections)
    if (record.server == server && record.watched) set.push_back({Socket(fd), POLLRDNORM, 0});
  return set;
}

}  // namespace

NetServer NetCreateServer(int64_t port, const std::string& bindAddress) {
  if (port < 1 || port > 65535) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  if (!StartWinsock() || inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) return 0;
  SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return 0;
  // No other socket may bind the same port beside ours.
  BOOL exclusive = TRUE;
  setsockopt(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  if (!MakeNonBlocking(listener) || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, SOMAXCONN) != 0) {
    closesocket(listener);
    return 0;
  }
  NetServer fd = int(listener);
  std::lock_guard<std::mutex> hold(tableLock);
  servers[fd] = ServerRecord{};
  return fd;
}

void NetCloseServer(NetServer server) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = servers.find(server);
  if (found == servers.end()) return;
  const std::deque<NetConnection>& ready = found->second.ready;
  for (auto it = connections.begin(); it != connections.end();) {
    bool waiting = it->second.stage != Stage::Complete ||
                   std::find(ready.begin(), ready.end(), it->first) != ready.end();
    if (it->second.server == server && waiting) {
      CloseSocket(it->first);
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
  CloseSocket(server);
  servers.erase(found);
}

int NetPollServerEvent(NetServer server, int timeoutMs) {
  Clock::time_point end =
      timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<WSAPOLLFD> set;
    int waitMs = 0;
    {
      std::lock_guard<std::mutex> hold(tableLock);
      auto found = servers.find(server);
      if (found == servers.end()) return NetEventNone;
      ServerRecord& record = found->second;
      Clock::time_point now = Clock::now();
      Clock::time_point nextDeadline = ExpireConnections(server, record, now);
      if (!record.ready.empty()) {
        record.eventClient = record.ready.front();
        record.ready.pop_front();
        return NetEventDataArrived;
      }
      if (now >= end) return NetEventNone;
      waitMs = MillisecondsUntil(std::min(end, nextDeadline), now);
      set = PollSet(server);
    }
    int count = WSAPoll(set.data(), ULONG(set.size()), waitMs);
    if (count < 0) return NetEventNone;
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = servers.find(server);
    if (found == servers.end()) return NetEventNone;
    for (const WSAPOLLFD& entry : set)
      if (entry.revents) HandleReadiness(server, found->second, int(entry.fd));
  }
}

NetConnection NetEventClient(NetServer server) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = servers.find(server);
  return found == servers.end() ? 0 : found->second.eventClient;
}

int NetReceive(NetConnection client, void* buffer, int maxBytes) {
  if (maxBytes <= 0) return 0;
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = connections.find(client);
  if (found == connections.end()) return -1;
  const std::string& bytes = found->second.bytes;
  int count = std::min(int(bytes.size()), maxBytes);
  if (count > 0) std::memcpy(buffer, bytes.data(), size_t(count));
  return count;
}

int NetSendBytes(NetConnection client, const void* data, int length) {
  if (length <= 0) return 0;
  int sent = send(Socket(client), static_cast<const char*>(data), length, 0);
  if (sent >= 0) return sent;
  return WouldBlock() ? 0 : -1;
}

void NetWaitWritable(NetConnection client, int timeoutMs) {
  WSAPOLLFD wanted{Socket(client), POLLWRNORM, 0};
  WSAPoll(&wanted, 1, timeoutMs);
}

void NetSendText(NetConnection client, const std::string& text) {
  Clock::time_point end = Clock::now() + std::chrono::milliseconds(NetRequestDeadlineMs);
  size_t done = 0;
  while (done < text.size()) {
    int sent = NetSendBytes(client, text.data() + done, int(std::min<size_t>(text.size() - done, 1 << 30)));
    if (sent < 0) return;
    done += size_t(sent);
    if (sent > 0) continue;
    Clock::time_point now = Clock::now();
    if (now >= end) return;
    NetWaitWritable(client, MillisecondsUntil(end, now));
  }
}

void NetCloseConnection(NetConnection client) {
  std::lock_guard<std::mutex> hold(tableLock);
  auto found = connections.find(client);
  if (found == connections.end()) {
    CloseSocket(client);
    return;
  }
  ConnectionRecord& record = found->second;
  auto server = servers.find(record.server);
  // A request that ended at its headers with nothing behind them leaves nothing to
  // drain; anything else may still have bytes on the way.
  char probe;
  int pending = recv(Socket(client), &probe, 1, MSG_PEEK);
  bool wouldWait = pending < 0 && WouldBlock();
  bool nothingBehind = record.endedAtHeaders && record.bytes.size() >= 4 &&
                       record.bytes.compare(record.bytes.size() - 4, 4, "\r\n\r\n") == 0;
  bool mayHaveMore = pending > 0 || (wouldWait && !nothingBehind);
  if (!mayHaveMore || server == servers.end() || record.stage != Stage::Complete) {
    Forget(client);
    return;
  }
  shutdown(Socket(client), SD_SEND);
  if (NetConnection oldest = OldestWhenFull(record.server, Stage::Draining, DrainingLimit)) Forget(oldest);
  record.stage = Stage::Draining;
  record.bytes.clear();
  record.bytes.shrink_to_fit();
  record.deadline = Clock::now() + std::chrono::milliseconds(DrainDeadlineMs);
  record.watched = true;
  Drain(client);
}

bool NetStartThread(void (*procedure)()) {
  try {
    std::thread(procedure).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform
