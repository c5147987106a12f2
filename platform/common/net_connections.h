// The connection bookkeeping of platform/net.h, the same on every system: the tables
// of servers and connections, each request read as it arrives, its deadline, the
// connections ready to hand out, and the draining close. net_connections.cpp defines
// the platform/net.h functions that need no system call of their own; each socket
// backend (platform/posix/net.cpp, platform/win32/net.cpp) defines the rest of them
// and the socket calls declared here.
// Threads: as platform/net.h. The table's lock is held around every socket call
// below except SocketWait.
#pragma once

#include <vector>

#include "platform/net.h"

namespace platform {

// Results of the socket calls below besides a count or a handle.
enum : int {
  SocketNothingNow = -1,  // nothing to read now; the socket does not block
  SocketFailed = -2,      // the call failed; for an accept, only for this one client
};

// Records a listening server the backend made; `waitHandle` is the backend's own
// object for waiting on it (-1: none).
void AddNetServer(NetServer server, int waitHandle);

// The socket calls, one backend each.
// Reads up to `size` bytes without waiting (with `peek`, they stay to be read again):
// the count, 0 when the client stopped sending, SocketNothingNow or SocketFailed.
int SocketRead(NetConnection socket, char* buffer, int size, bool peek);
// Takes the next client of the listening socket as a non-blocking socket: its handle;
// 0 when no client waits; SocketFailed when this client could not be taken.
NetConnection SocketAccept(NetServer server);
// Starts or stops watching a connection for bytes in the server's wait.
void SocketWatch(int waitHandle, NetConnection socket, bool watch);
// Waits at most waitMs (< 0: without limit) until the listening socket or one of the
// watched connections can be read, and adds those to `ready`. False when the wait
// failed.
bool SocketWait(NetServer server, int waitHandle, const std::vector<NetConnection>& watched, int waitMs,
                std::vector<int>& ready);
// Ends the sending side; the client sees the end of the answer.
void SocketShutdownSending(NetConnection socket);
void SocketClose(int socket);
// Closes a listening socket and its wait handle.
void SocketCloseServer(NetServer server, int waitHandle);

}  // namespace platform
