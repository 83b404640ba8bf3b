// The socket layer: every platform difference of the toolkit lives here.
//
// Each function wraps one operating-system step and hands back its plain
// result; none of them knows anything about a protocol. On Windows the steps
// are Winsock 2 calls; elsewhere they are POSIX socket calls, shaped so that
// the caller sees the same results on both (-1 / kSocketError for a failed
// call, kInvalidSocket for a socket that could not be made).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#else
#include <netinet/in.h>

#include <cerrno>
#endif

namespace wirekit::sock {

#ifdef _WIN32
// What WSAStartup fills in.
using StartupRecord = WSADATA;
using SocketHandle = SOCKET;
inline constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
inline constexpr int kSocketError = SOCKET_ERROR;
// The codes for a connection refused, a connection reset by the peer, a
// connect that timed out, an argument the call cannot take, and a call made
// without a start of the socket library.
inline constexpr int kConnectionRefused = WSAECONNREFUSED;
inline constexpr int kConnectionReset = WSAECONNRESET;
inline constexpr int kTimedOut = WSAETIMEDOUT;
inline constexpr int kInvalidArgument = WSAEINVAL;
inline constexpr int kNotStarted = WSANOTINITIALISED;
// A read that found no end within the bytes it was allowed to take.
inline constexpr int kMessageTooLong = WSAEMSGSIZE;
// A host name that does not resolve.
inline constexpr int kHostNotFound = WSAHOST_NOT_FOUND;
// No way to the host, or to its network.
inline constexpr int kHostUnreachable = WSAEHOSTUNREACH;
inline constexpr int kNetworkUnreachable = WSAENETUNREACH;
#else
// POSIX sockets need no library start-up; the record only remembers the
// version that was asked for, so the start-up call has something to fill in.
struct StartupRecord {
  std::uint16_t version = 0;
};
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kSocketError = -1;
inline constexpr int kConnectionRefused = ECONNREFUSED;
inline constexpr int kConnectionReset = ECONNRESET;
inline constexpr int kTimedOut = ETIMEDOUT;
inline constexpr int kInvalidArgument = EINVAL;
// POSIX has no library to start and so no errno for it: Winsock's number,
// which no errno value takes, so that the code reads the same everywhere.
inline constexpr int kNotStarted = 10093;
inline constexpr int kMessageTooLong = EMSGSIZE;
// A host name that does not resolve: Winsock's number again, for the same reason.
inline constexpr int kHostNotFound = 11001;
inline constexpr int kHostUnreachable = EHOSTUNREACH;
inline constexpr int kNetworkUnreachable = ENETUNREACH;
#endif

// Socket library start-up and release (WSAStartup / WSACleanup). version is
// the requested version word, e.g. 0x0202 for 2.2. Returns 0 on success.
int startupLibrary(std::uint16_t version, StartupRecord& record);
int cleanupLibrary();
// The version that a successful start-up granted (WSADATA's wVersion).
std::uint16_t grantedVersion(const StartupRecord& record);

// A TCP/IPv4 stream socket that child processes do not inherit, or
// kInvalidSocket. On POSIX platforms without MSG_NOSIGNAL the socket is also
// told never to raise SIGPIPE.
SocketHandle openTcpSocket();

// Strict numeric IPv4 text of a destination: exactly four dot-separated
// decimal parts of one to three digits, each 0..255, no leading zeros, nothing
// before or after, and a first part other than 0 (0.x.x.x names "this host" or
// "this network", never a peer; some systems connect 0.0.0.0 to the local host,
// others refuse it). The address goes to out in network byte order. Our own
// parser rather than the system's, so that one text means the same on every
// platform; "127.1", "0x7f.0.0.1" or "0177.0.0.1" are refused instead of
// guessed at.
bool parseIpv4(const char* text, in_addr& out);

// htons.
std::uint16_t toNetworkOrder(std::uint16_t port);

// connect to address; 0 or kSocketError. Blocks on a blocking socket; on a
// non-blocking one it fails with an error for which isConnectPending holds
// while the connection is still being made.
int connectTo(SocketHandle handle, const sockaddr_in& address);
// Whether a failed connect on a non-blocking socket is still under way
// (EINPROGRESS / WSAEWOULDBLOCK).
bool isConnectPending(int error);
// Whether a call failed because a signal interrupted it (EINTR / WSAEINTR). A
// blocking connect so interrupted goes on in the system.
bool isInterrupted(int error);
// Waits up to timeoutMs (negative: without limit) until a connect under way
// has ended, successfully or not: 1 ended, 0 timed out, kSocketError on
// failure. Winsock reports a failed connect in select's exception set, so
// that set is watched here, and only here.
int waitConnected(SocketHandle handle, int timeoutMs);
// The error that ended a non-blocking connect, 0 if it succeeded (SO_ERROR).
int connectError(SocketHandle handle);

// The socket's own address and its peer's (getsockname / getpeername); 0 or
// kSocketError.
int localAddress(SocketHandle handle, sockaddr_in& out);
int peerAddress(SocketHandle handle, sockaddr_in& out);

// Switches non-blocking mode on or off (ioctlsocket FIONBIO / fcntl
// O_NONBLOCK); 0 or kSocketError.
int setNonBlocking(SocketHandle handle, bool enabled);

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
// the reset code (kConnectionReset) for a connection that was reset. Wine's
// Winsock reports a reset to recv as 0, like an orderly end; its poll still
// flags the socket's error. POSIX recv reports a reset itself, so there this
// is always 0.
int endOfStreamError(SocketHandle handle);

// Waits up to timeoutMs (negative: without limit, 0: only looks) until a recv
// would not block (bytes, the peer's shutdown, a reset, or a pending
// connection on a listener), or until a send would not block (room, or an
// error): 1 ready, 0 timed out, kSocketError on failure. Urgent data from the
// peer makes neither ready. A signal that interrupts the wait on POSIX
// does not end it early.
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
// Waits up to timeoutMs (negative: without limit, 0: only looks) until a recv
// on any of handles would not block, as waitReadable does for one, with one
// poll / WSAPoll over all of them. ready gets the indices of those that are,
// in order; entries that are kInvalidSocket are never ready, and with no
// other entry the time is waited out (a negative time then ends at once,
// since nothing could ever end the wait). The count ready, 0 when the time
// passed, or kSocketError. Signals do not end the wait early on POSIX.
int waitAnyReadable(std::span<const SocketHandle> handles, std::vector<std::size_t>& ready,
                    int timeoutMs);

}  // namespace wirekit::sock
