// POSIX socket calls of platform/net.h, on epoll; the connection bookkeeping is
// platform/common/net_connections.cpp. Sends never raise SIGPIPE (MSG_NOSIGNAL).
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/common/net_connections.h"

namespace platform {

namespace {

// How long a connected client that sends nothing is held back before it is accepted.
constexpr int DeferAcceptSeconds = 1;

int spareFd = -1;  // given up to accept and drop a client when descriptors run out

// Handles are descriptors, and 0 means none: move a socket off 0, 1 and 2 (they
// may be closed when the process starts without standard streams).
int AboveStandardStreams(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

void SetOption(int fd, int level, int name, int value) { setsockopt(fd, level, name, &value, sizeof value); }

}  // namespace

int SocketRead(NetConnection socket, char* buffer, int size, bool peek) {
  for (;;) {
    ssize_t got = recv(socket, buffer, size_t(size), MSG_DONTWAIT | (peek ? MSG_PEEK : 0));
    if (got >= 0) return int(got);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? SocketNothingNow : SocketFailed;
  }
}

NetConnection SocketAccept(NetServer server) {
  int fd = accept4(server, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0 && errno == EINTR) return SocketFailed;
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spareFd >= 0) {
    // Out of descriptors: take the client with the spare one and drop it, so the
    // listening socket does not stay readable for ever.
    close(spareFd);
    int dropped = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    if (dropped >= 0) close(dropped);
    spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return SocketFailed;
  }
  if (fd < 0) return 0;  // none left (EAGAIN) or a client that gave up
  fd = AboveStandardStreams(fd);
  return fd < 0 ? SocketFailed : fd;
}

void SocketWatch(int waitHandle, NetConnection socket, bool watch) {
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.fd = socket;
  epoll_ctl(waitHandle, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, socket, &event);
}

bool SocketWait(NetServer, int waitHandle, const std::vector<NetConnection>&, int waitMs, std::vector<int>& ready) {
  epoll_event events[64];
  int count = epoll_wait(waitHandle, events, 64, waitMs);
  if (count < 0) return errno == EINTR;
  for (int i = 0; i < count; ++i) ready.push_back(events[i].data.fd);
  return true;
}

void SocketShutdownSending(NetConnection socket) { shutdown(socket, SHUT_WR); }

void SocketClose(int socket) { close(socket); }

void SocketCloseServer(NetServer server, int waitHandle) {
  close(waitHandle);
  close(server);
}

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
  // The system hands a connection over once its first bytes are in (or after about a
  // second of silence): a request is then whole when it is accepted, and the
  // handshake no longer wakes the serving thread a first time for nothing.
  SetOption(fd, IPPROTO_TCP, TCP_DEFER_ACCEPT, DeferAcceptSeconds);
  // Opened before the first server polls; afterwards only accepts, under the
  // table's lock, replace it.
  static const bool spareOpened = (spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;
  (void)spareOpened;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  epoll_ctl(epollFd, EPOLL_CTL_ADD, fd, &event);
  AddNetServer(fd, epollFd);
  return fd;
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

}  // namespace platform
