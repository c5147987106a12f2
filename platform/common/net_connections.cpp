// The polling thread accepts connections and reads each request into the
// connection's own record until it is complete, so one slow or silent client never
// holds up the others; the backends' socket calls do the system's part.
#include "platform/common/net_connections.h"

#include <algorithm>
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
// How long a poll looks for the next event before it sleeps, in microseconds.
constexpr int SpinBeforeSleepUs = 100;

enum class Stage { Reading, Complete, Draining };

struct ConnectionRecord {
  NetServer server = 0;
  Stage stage = Stage::Reading;
  std::string bytes;
  Clock::time_point deadline;
  uint64_t order = 0;
  bool endedAtHeaders = false;  // complete because "\r\n\r\n" arrived
  bool watched = false;         // in the server's wait
};

struct ServerRecord {
  int waitHandle = -1;
  NetConnection eventClient = 0;
  std::deque<NetConnection> ready;
};

// The tables live until the process ends and are never destroyed: a server thread is
// never joined and may still be polling while the process exits.
std::mutex& tableLock = *new std::mutex;
std::map<NetServer, ServerRecord>& servers = *new std::map<NetServer, ServerRecord>;
std::map<NetConnection, ConnectionRecord>& connections = *new std::map<NetConnection, ConnectionRecord>;
uint64_t nextOrder = 1;

void Forget(NetConnection socket) {
  connections.erase(socket);
  SocketClose(socket);
}

void Watch(const ServerRecord& server, NetConnection socket, ConnectionRecord& record) {
  SocketWatch(server.waitHandle, socket, true);
  record.watched = true;
}

void MarkComplete(ServerRecord& server, NetConnection socket, ConnectionRecord& record) {
  record.stage = Stage::Complete;
  if (record.watched) SocketWatch(server.waitHandle, socket, false);
  record.watched = false;
  server.ready.push_back(socket);
}

// The oldest connection of the server in the stage, when there are `limit` of them.
NetConnection OldestWhenFull(NetServer server, Stage stage, int limit) {
  int count = 0;
  NetConnection oldest = 0;
  uint64_t oldestOrder = UINT64_MAX;
  for (auto& [socket, record] : connections) {
    if (record.server != server || record.stage != stage) continue;
    ++count;
    if (record.order < oldestOrder) {
      oldestOrder = record.order;
      oldest = socket;
    }
  }
  return count >= limit ? oldest : 0;
}

// Reads what has arrived; the request is complete at the end of its headers, at the
// byte limit, or when the client stopped sending.
void ReadRequest(ServerRecord& server, NetConnection socket, ConnectionRecord& record) {
  char chunk[NetRequestLimit];
  while (int(record.bytes.size()) < NetRequestLimit) {
    size_t before = record.bytes.size();
    int got = SocketRead(socket, chunk, NetRequestLimit - int(before), false);
    if (got > 0) {
      record.bytes.append(chunk, size_t(got));
      size_t from = before >= 3 ? before - 3 : 0;
      if (std::string_view(record.bytes).find("\r\n\r\n", from) != std::string_view::npos) {
        record.endedAtHeaders = true;
        return MarkComplete(server, socket, record);
      }
      continue;
    }
    if (got == SocketNothingNow) return;
    // The client stopped sending (0) or the connection failed.
    if (got == 0 && !record.bytes.empty()) return MarkComplete(server, socket, record);
    return Forget(socket);
  }
  MarkComplete(server, socket, record);
}

// Discards late request bytes; closes at the client's end or on failure.
void Drain(NetConnection socket) {
  char sink[16384];
  for (int turn = 0; turn < 8; ++turn) {
    int got = SocketRead(socket, sink, int(sizeof sink), false);
    if (got > 0) continue;
    if (got == SocketNothingNow) return;
    return Forget(socket);
  }
}

void AcceptClients(NetServer server, ServerRecord& record) {
  for (int turn = 0; turn < 256; ++turn) {
    NetConnection socket = SocketAccept(server);
    if (socket == SocketFailed) continue;
    if (socket <= 0) return;
    if (NetConnection oldest = OldestWhenFull(server, Stage::Reading, NetPendingLimit)) Forget(oldest);
    ConnectionRecord& connection = connections[socket];
    connection = ConnectionRecord{};
    connection.server = server;
    connection.deadline = Clock::now() + std::chrono::milliseconds(NetRequestDeadlineMs);
    connection.order = nextOrder++;
    // Most requests are whole by the time they are accepted; only the others are
    // watched for the rest of their bytes.
    ReadRequest(record, socket, connection);
    auto reading = connections.find(socket);
    if (reading != connections.end() && reading->second.stage == Stage::Reading) Watch(record, socket, reading->second);
  }
}

// Deadlines: a request that took too long is handed out with what came, or closed
// when nothing came; a drained connection is closed. Returns the next deadline.
Clock::time_point ExpireConnections(NetServer server, ServerRecord& record, Clock::time_point now) {
  Clock::time_point next = Clock::time_point::max();
  for (auto it = connections.begin(); it != connections.end();) {
    NetConnection socket = it->first;
    ConnectionRecord& connection = it->second;
    ++it;
    if (connection.server != server || connection.stage == Stage::Complete) continue;
    if (connection.deadline > now) {
      if (connection.deadline < next) next = connection.deadline;
    } else if (connection.stage == Stage::Reading && !connection.bytes.empty()) {
      MarkComplete(record, socket, connection);
    } else {
      Forget(socket);
    }
  }
  return next;
}

void HandleReadiness(NetServer server, ServerRecord& record, int socket) {
  if (socket == server) return AcceptClients(server, record);
  auto it = connections.find(socket);
  if (it == connections.end()) return;
  if (it->second.stage == Stage::Reading) ReadRequest(record, socket, it->second);
  else if (it->second.stage == Stage::Draining) Drain(socket);
}

std::vector<NetConnection> WatchedConnections(NetServer server) {
  std::vector<NetConnection> watched;
  for (auto& [socket, record] : connections)
    if (record.server == server && record.watched) watched.push_back(socket);
  return watched;
}

int MillisecondsUntil(Clock::time_point moment, Clock::time_point now) {
  if (moment == Clock::time_point::max()) return -1;
  if (moment <= now) return 0;
  auto span = std::chrono::ceil<std::chrono::milliseconds>(moment - now).count();
  return span > 60000 ? 60000 : int(span);
}

}  // namespace

void AddNetServer(NetServer server, int waitHandle) {
  std::lock_guard<std::mutex> hold(tableLock);
  ServerRecord& record = servers[server];
  record = ServerRecord{};
  record.waitHandle = waitHandle;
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
      SocketClose(it->first);
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
  SocketCloseServer(server, found->second.waitHandle);
  servers.erase(found);
}

int NetPollServerEvent(NetServer server, int timeoutMs) {
  Clock::time_point start = Clock::now();
  Clock::time_point end = timeoutMs < 0 ? Clock::time_point::max() : start + std::chrono::milliseconds(timeoutMs);
  // Requests come in bursts (a page and then its files): the next one is looked for
  // without sleeping for a moment, so that it neither waits for the thread to wake
  // nor makes the client's side wake it.
  Clock::time_point spinEnd = std::min(end, start + std::chrono::microseconds(SpinBeforeSleepUs));
  for (;;) {
    int waitHandle = -1;
    int waitMs = 0;
    std::vector<NetConnection> watched;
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
      waitMs = now < spinEnd ? 0 : MillisecondsUntil(std::min(end, nextDeadline), now);
      waitHandle = record.waitHandle;
      watched = WatchedConnections(server);
    }
    std::vector<int> ready;
    if (!SocketWait(server, waitHandle, watched, waitMs, ready)) return NetEventNone;
    std::lock_guard<std::mutex> hold(tableLock);
    auto found = servers.find(server);
    if (found == servers.end()) return NetEventNone;
    for (int socket : ready) HandleReadiness(server, found->second, socket);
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
    SocketClose(client);
    return;
  }
  ConnectionRecord& record = found->second;
  auto server = servers.find(record.server);
  // A request that ended at its headers with nothing behind them leaves nothing to
  // drain; anything else may still have bytes on the way.
  char probe;
  int pending = SocketRead(client, &probe, 1, true);
  bool wouldWait = pending == SocketNothingNow;
  bool nothingBehind = record.endedAtHeaders && record.bytes.size() >= 4 &&
                       record.bytes.compare(record.bytes.size() - 4, 4, "\r\n\r\n") == 0;
  bool mayHaveMore = pending > 0 || (wouldWait && !nothingBehind);
  if (!mayHaveMore || server == servers.end() || record.stage != Stage::Complete) {
    Forget(client);
    return;
  }
  SocketShutdownSending(client);
  if (NetConnection oldest = OldestWhenFull(record.server, Stage::Draining, DrainingLimit)) Forget(oldest);
  record.stage = Stage::Draining;
  record.bytes.clear();
  record.bytes.shrink_to_fit();
  record.deadline = Clock::now() + std::chrono::milliseconds(DrainDeadlineMs);
  Watch(server->second, client, record);
  Drain(client);
}

bool NetStartThread(std::function<void()> procedure) {
  try {
    std::thread(std::move(procedure)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace platform
