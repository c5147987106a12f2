// Winsock 2 socket calls of platform/net.h, on WSAPoll; the connection bookkeeping is
// platform/common/net_connections.cpp. Socket handles are kernel handles, which fit
// in 32 bits, so they travel as the int handles of the header.
#include "platform/net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/common/net_connections.h"

namespace platform {

namespace {

SOCKET Socket(int handle) { return SOCKET(uintptr_t(unsigned(handle))); }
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

}  // namespace

int SocketRead(NetConnection socket, char* buffer, int size, bool peek) {
  int got = recv(Socket(socket), buffer, size, peek ? MSG_PEEK : 0);
  if (got >= 0) return got;
  return WouldBlock() ? SocketNothingNow : SocketFailed;
}

NetConnection SocketAccept(NetServer server) {
  SOCKET accepted = accept(Socket(server), nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return WSAGetLastError() == WSAECONNRESET ? SocketFailed : 0;
  if (!MakeNonBlocking(accepted)) {
    closesocket(accepted);
    return SocketFailed;
  }
  return int(accepted);
}

// WSAPoll takes the watched sockets anew at every wait.
void SocketWatch(int, NetConnection, bool) {}

bool SocketWait(NetServer server, int, const std::vector<NetConnection>& watched, int waitMs, std::vector<int>& ready) {
  std::vector<WSAPOLLFD> set{{Socket(server), POLLRDNORM, 0}};
  for (NetConnection socket : watched) set.push_back({Socket(socket), POLLRDNORM, 0});
  if (WSAPoll(set.data(), ULONG(set.size()), waitMs) < 0) return false;
  for (const WSAPOLLFD& entry : set)
    if (entry.revents) ready.push_back(int(entry.fd));
  return true;
}

void SocketShutdownSending(NetConnection socket) { shutdown(Socket(socket), SD_SEND); }

void SocketClose(int socket) { closesocket(Socket(socket)); }

void SocketCloseServer(NetServer server, int) { SocketClose(server); }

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
  NetServer server = int(listener);
  AddNetServer(server, -1);
  return server;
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

}  // namespace platform
