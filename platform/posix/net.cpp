// POSIX backend of platform/net.h: non-blocking sockets on epoll.
//
// The polling thread accepts connections and reads each request into the
// connection's own record until it is complete, so one slow or silent client never
// holds up the others. Sends never raise SIGPIPE (MSG_NOSIGNAL).
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace platform {

namespace {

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
  bool watched = false;         // in the server's epoll set
};

struct ServerRecord {
  int epollFd = -1;
  NetConnection eventClient = 0;
  std::deque<NetConnection> ready;
};

// The tables live until the process ends and are never destroyed: a server thread is
// never joined and may still be polling while the process exits.
std::mutex& tableLock = *new std::mutex;
std::map<NetServer, ServerRecord>& servers = *new std::map<NetServer, ServerRecord>;
std::map<NetConnection, ConnectionRecord>& connections = *new std::map<NetConnection, ConnectionRecord>;
uint64_t nextOrder = 1;
int spareFd = -1;  // given up to accept and drop a client when descriptors run out

// Handles are descriptors, and 0 means none: move a socket off 0, 1 and 2 (they
// may be closed when the process starts without standard streams).
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void Forget(NetConnection fd) {
  connections.erase(fd);
  close(fd);
}

void Watch(const ServerRecord& server, NetConnection fd, int operation) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = fd;
  epoll_ctl(server.epollFd, operation, fd, &event);
}

void MarkComplete(ServerRecord& server, NetConnection fd, ConnectionRecord& record) {
  record.stage = Stage::Complete;
  if (record.watched) epoll_ctl(server.epollFd, EPOLL_CTL_DEL, fd, nullptr);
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
    ssize_t got = recv(fd, chunk, size_t(NetRequestLimit) - before, 0);
    if (got > 0) {
      record.bytes.append(chunk, size_t(got));
      size_t from = before >= 3 ? before - 3 : 0;
      if (std::string_view(record.bytes).find("\r\n\r\n", from) != std::string_view::npos) {
        record.endedAtHeaders = true;
        return MarkComplete(server, fd, record);
      }
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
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
    ssize_t got = recv(fd, sink, sizeof sink, 0);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return Forget(fd);
  }
}

void AcceptClients(NetServer server, ServerRecord& record) {
  for (int turn = 0; turn < 256; ++turn) {
    int fd = accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && errno == EINTR) continue;
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spareFd >= 0) {
      // Out of descriptors: take the client with the spare one and drop it, so the
      // listening socket does not stay readable for ever.
      close(spareFd);
      int dropped = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
      if (dropped >= 0) close(dropped);
      spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      continue;
    }
    if (fd < 0) return;  // none left (EAGAIN) or a client that gave up
    fd = AboveStandardStreams(fd);
    if (fd < 0) continue;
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
    if (reading != connections.end() && reading->second.stage == Stage::Reading) {
      Watch(record, fd, EPOLL_CTL_ADD);
      reading->second.watched = true;
    }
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

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

}  // namespace

NetServer NetCreateServer(int64_t port, const std::string& bindAddress) {
  if (port < 1 || port > 65535) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(port));
  if (inet_pton(AF_INET, bindAddress.c_str(), &address.sin_addr) != 1) return 0;
  int fd = AboveStandardStreams(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd < 0) return 0;
  SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);  // rebinding right after the probe
  int epollFd = epoll_create1(EPOLL_CLOEXEC);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0 ||
      epollFd < 0) {
    close(fd);
    if (epollFd >= 0) close(epollFd);
    return 0;
  }
  std::lock_guard<std::mutex> hold(tableLock);
  if (spareFd < 0) spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ServerRecord& record = servers[fd];
  record = ServerRecord{};
  record.epollFd = epollFd;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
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
      close(it->first);
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
  close(found->second.epollFd);
  close(server);
  servers.erase(found);
}

int NetPollServerEvent(NetServer server, int timeoutMs) {
  Clock::time_point end =
      timeoutMs < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int epollFd = -1;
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
      epollFd = record.epollFd;
    }
    epoll_event events[64];
    int count = epoll_wait(epollFd, events, 64, waitMs);
    if (count < 0 && errno != EINTR) return NetEventNone;
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = servers.find(server);
    if (found == servers.end()) return NetEventNone;
    for (int i = 0; i < count; ++i) HandleReadiness(server, found->second, events[i].data.fd);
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
  for (;;) {
    // MSG_MORE holds a partial segment back until more follows or the connection is
    // closed, so a head and its body leave in full segments.
    ssize_t sent = send(client, data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
    if (sent >= 0) return int(sent);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

void NetWaitWritable(NetConnection client, int timeoutMs) {
  pollfd wanted{client, POLLOUT, 0};
  while (poll(&wanted, 1, timeoutMs) < 0 && errno == EINTR) {
  }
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
    close(client);
    return;
  }
  ConnectionRecord& record = found->second;
  auto server = servers.find(record.server);
  // A request that ended at its headers with nothing behind them leaves nothing to
  // drain; anything else may still have bytes on the way.
  char probe;
  ssize_t pending = recv(client, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
  bool wouldWait = pending < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  bool nothingBehind = record.endedAtHeaders && record.bytes.size() >= 4 &&
                       record.bytes.compare(record.bytes.size() - 4, 4, "\r\n\r\n") == 0;
  bool mayHaveMore = pending > 0 || (wouldWait && !nothingBehind);
  if (!mayHaveMore || server == servers.end() || record.stage != Stage::Complete) {
    Forget(client);
    return;
  }
  shutdown(client, SHUT_WR);
  if (NetConnection oldest = OldestWhenFull(record.server, Stage::Draining, DrainingLimit)) Forget(oldest);
  record.stage = Stage::Draining;
  record.bytes.clear();
  record.bytes.shrink_to_fit();
  record.deadline = Clock::now() + std::chrono::milliseconds(DrainDeadlineMs);
  Watch(server->second, client, EPOLL_CTL_ADD);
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
