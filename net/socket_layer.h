// The socket layer: every platform difference of the toolkit lives here, in
// socket_layer_posix.cpp and socket_layer_windows.cpp (name lookups have their
// own pair, name_lookup_*.cpp). Internal to the library, never installed.
//
// Each function wraps one operating-system step and hands back its plain
// result; none of them knows anything about a protocol. On Windows the steps
// are Winsock 2 calls; elsewhere they are POSIX socket calls, shaped so that
// the caller sees the same results on both: kSocketError for a failed call
// (lastError() says why), kInvalidSocket for a socket that could not be made.
// A wait takes timeoutMs (negative: without limit, 0: only looks), returns 1
// ready, 0 when the time passed or kSocketError, and a signal that interrupts
// it on POSIX does not end it early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "wirekit/net/socket_types.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

namespace wirekit::sock {

// An address and port of either family, as the sockets API takes them: the
// toolkit's one address type.
struct Endpoint {
  sockaddr_storage storage{};
  int length = 0;

  [[nodiscard]] int family() const { return storage.ss_family; }
};

// Socket library start-up and release (WSAStartup / WSACleanup). version is
// the requested version word, e.g. 0x0202 for 2.2. Returns 0 on success.
int startupLibrary(std::uint16_t version, StartupRecord& record);
int cleanupLibrary();
// The version that a successful start-up granted (WSADATA's wVersion).
std::uint16_t grantedVersion(const StartupRecord& record);

// Byte order and address text, as the system converts them (htons / ntohs,
// inet_pton for IPv6, inet_ntop).
std::uint16_t toNetworkOrder(std::uint16_t value);
std::uint16_t fromNetworkOrder(std::uint16_t value);
bool ipv6FromText(const char* text, in6_addr& out);
// The address (in_addr or in6_addr of family) as text into out; false if it
// does not fit.
bool addressToText(int family, const void* address, char* out, std::size_t size);

// The one socket maker: a non-blocking TCP stream socket of the family
// (AF_INET, AF_INET6) that child processes do not inherit and that never
// raises SIGPIPE, or kInvalidSocket.
SocketHandle openStreamSocket(int family);

// Starts a connect to peer: 0 when it connected at once, else kSocketError,
// with an error for which isConnectPending holds while it is under way.
int connectTo(SocketHandle handle, const Endpoint& peer);
// Whether a failed connect on a non-blocking socket is still under way
// (EINPROGRESS / WSAEWOULDBLOCK).
bool isConnectPending(int error);
// Whether a call failed because a signal interrupted it (EINTR / WSAEINTR).
bool isInterrupted(int error);
// Waits until at least one of the connects under way on handles has ended,
// successfully or not, and sets ended[i] for each that has; returns the number
// ended in place of 1. At most kMaxConnects handles; ended as long as handles.
inline constexpr std::size_t kMaxConnects = 16;
int waitConnected(std::span<const SocketHandle> handles, int timeoutMs, std::span<bool> ended);
// The error that ended a non-blocking connect, 0 if it succeeded (SO_ERROR).
int connectError(SocketHandle handle);

// The socket's own address and its peer's (getsockname / getpeername); 0 or
// kSocketError.
int localAddress(SocketHandle handle, Endpoint& out);
int peerAddress(SocketHandle handle, Endpoint& out);

// TCP_NODELAY on or off; 0 or kSocketError.
int setNoDelay(SocketHandle handle, bool enabled);

// One send call with flags 0 (plus MSG_NOSIGNAL where POSIX has it): the count
// accepted, or kSocketError. At most INT_MAX bytes are offered, since the
// count comes back as an int.
int sendBytes(SocketHandle handle, const char* data, std::size_t length);

// One recv call with flags 0: the count received, 0 for the peer's orderly
// shutdown, or kSocketError.
int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity);

// What a recv that returned 0 meant: 0 for the peer's orderly shutdown, or
// kConnectionReset for a connection that was reset and reported as 0.
int endOfStreamError(SocketHandle handle);

// Waits until a recv would not block (bytes, the peer's shutdown, a reset, or
// a pending connection on a listener), or until a send would not block (room,
// or an error). Urgent data from the peer makes neither ready.
int waitReadable(SocketHandle handle, int timeoutMs);
int waitWritable(SocketHandle handle, int timeoutMs);

// shutdown in both directions (SD_BOTH / SHUT_RDWR), or of the sending side
// only (SD_SEND / SHUT_WR); 0 or kSocketError.
int shutdownBoth(SocketHandle handle);
int shutdownSending(SocketHandle handle);

// closesocket / close; 0 or kSocketError.
int closeSocket(SocketHandle handle);

// The error code of the calling thread's last failed socket call
// (WSAGetLastError / errno), and what it means.
int lastError();
bool isWouldBlock(int error);
// Reset, aborted, broken pipe, timed out, not connected, or the host or
// network unreachable or down: the stream is gone for good.
bool isConnectionGone(int error);

// Dead peers, our own end of sending, and waiting on many sockets.
//
// Keepalive probes for an idle connection and a limit on unacknowledged bytes
// for a busy one, chosen so that a peer that stops answering ends the
// connection with kTimedOut within max(timeoutMs, kMinDeadPeerMs) plus at
// most a second (recv then fails with it, and a wait for reading wakes);
// times under kMinDeadPeerMs count as kMinDeadPeerMs. Where the path has
// answered that the host or its network is unreachable, the end comes with
// that code in place of kTimedOut. 0 or negative turns both off again
// (keepalive off, the system's own retransmission limit).
// 0 or kSocketError: where the system refuses any part, what was set is
// turned off again and the refusal's code is the last error, so that it is
// all or nothing. timeoutMs beyond what the options can hold (on Linux, over
// nine hours) fails with kInvalidArgument.
inline constexpr int kMinDeadPeerMs = 1000;
int setDeadPeerTimeout(SocketHandle handle, int timeoutMs);
// Whether a send failed because our own sending side was shut down (EPIPE /
// WSAESHUTDOWN): after shutdownSending, that says nothing about the peer.
bool isSendShutDown(int error);
// Waits until a recv on any of handles would not block, as waitReadable does
// for one, with one poll / WSAPoll over all of them; returns the count ready
// in place of 1. ready gets their indices, in order; kInvalidSocket entries
// are never ready, and with no other entry the time is waited out (a negative
// time then ends at once, since nothing could ever end the wait).
int waitAnyReadable(std::span<const SocketHandle> handles, std::vector<std::size_t>& ready,
                    int timeoutMs);

}  // namespace wirekit::sock
