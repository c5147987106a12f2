// TCP network layer of the local server, and its thread. Backends: platform/posix
// (epoll), platform/win32 (Winsock 2).
// Threads: a server and its connections belong to the one thread that polls it;
// NetCreateServer may be called on another thread before the server is handed over.
//
// One thread polls a server and uses the connections it hands out. The layer reads
// each request itself: a connection is handed out (the data-arrived event) once its
// request is complete, that is when the end of its headers ("\r\n\r\n") has arrived,
// NetRequestLimit bytes have arrived, the client stopped sending, or its deadline
// passed with some bytes in. A connection that sends nothing before its deadline is
// closed without a word, and at most NetPendingLimit connections wait at once (the
// oldest is dropped for a new one), so idle or slow clients never hold up others.
// The POSIX backend has the system hold a connection back until its first bytes are
// in, or for about a second of silence, before the layer takes it and its deadline
// starts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using NetServer = int;      // 0: none
using NetConnection = int;  // 0: none

// The most request bytes read from one connection.
inline constexpr int NetRequestLimit = 8191;
// How long a connection may take to deliver its request, in milliseconds.
inline constexpr int NetRequestDeadlineMs = 5000;
// The most connections that wait for their request at once.
inline constexpr int NetPendingLimit = 64;

enum NetEvent : int {
  NetEventNone = 0,
  NetEventDataArrived = 2,
};

// A listening TCP server on the IPv4 address and port; 0 when the port is outside
// 1 to 65535 or cannot be bound (taken, no permission).
NetServer NetCreateServer(int64_t port, const std::string& bindAddress);
// Closes the server and every connection it has not handed out.
void NetCloseServer(NetServer server);
// Waits at most timeoutMs (< 0: without limit) for the server's next event and
// returns its kind: NetEventDataArrived, or NetEventNone when the time ran out.
int NetPollServerEvent(NetServer server, int timeoutMs);
// The connection of the data-arrived event just polled.
NetConnection NetEventClient(NetServer server);
// Copies up to maxBytes of the connection's request into the buffer; the number of
// bytes, 0 or less when there are none.
int NetReceive(NetConnection client, void* buffer, int maxBytes);
// Sends the whole text (UTF-8), waiting for a slow reader at most NetRequestDeadlineMs.
void NetSendText(NetConnection client, const std::string& text);
// Sends what the connection takes now without waiting: the number of bytes accepted
// (more than 0), 0 when none could be accepted now, less than 0 on failure.
int NetSendBytes(NetConnection client, const void* data, int length);
// Waits at most timeoutMs until the connection can take more bytes.
void NetWaitWritable(NetConnection client, int timeoutMs);
// Closes the connection once the answer is out. Request bytes the server did not
// read are drained first for a short while, so the client still gets the answer.
void NetCloseConnection(NetConnection client);

// Starts a detached thread running the procedure (which owns what it captured);
// false when none could be started.
bool NetStartThread(std::function<void()> procedure);

}  // namespace platform
