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
#endif

namespace wirekit::sock {

#ifdef _WIN32
// What WSAStartup fills in.
using StartupRecord = WSADATA;
using SocketHandle = SOCKET;
inline constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
inline constexpr int kSocketError = SOCKET_ERROR;
#else
// POSIX sockets need no library start-up; the record only remembers the
// version that was asked for, so the start-up call has something to fill in.
struct StartupRecord {
  std::uint16_t version = 0;
};
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kSocketError = -1;
#endif

// Socket library start-up and release (WSAStartup / WSACleanup). version is
// the requested version word, e.g. 0x0202 for 2.2. Returns 0 on success.
int startupLibrary(std::uint16_t version, StartupRecord& record);
int cleanupLibrary();
// The version that a successful start-up granted (WSADATA's wVersion).
std::uint16_t grantedVersion(const StartupRecord& record);

// A TCP/IPv4 stream socket, or kInvalidSocket. On POSIX platforms without
// MSG_NOSIGNAL the socket is also told never to raise SIGPIPE.
SocketHandle openTcpSocket();

// Strict numeric IPv4 text: exactly four dot-separated decimal parts of one to
// three digits, each 0..255, no leading zeros, nothing before or after. The
// address goes to out in network byte order. Our own parser rather than the
// system's, so that one text means the same on every platform; "127.1",
// "0x7f.0.0.1" or "0177.0.0.1" are refused instead of guessed at.
bool parseIpv4(const char* text, in_addr& out);

// htons.
std::uint16_t toNetworkOrder(std::uint16_t port);

// A blocking connect to address; 0 or kSocketError.
int connectTo(SocketHandle handle, const sockaddr_in& address);

// Switches non-blocking mode on or off (ioctlsocket FIONBIO / fcntl
// O_NONBLOCK); 0 or kSocketError.
int setNonBlocking(SocketHandle handle, bool enabled);

// One send call with flags 0 (plus MSG_NOSIGNAL where POSIX has it): the count
// accepted, or kSocketError. At most INT_MAX bytes are offered, since the
// count comes back as an int.
int sendBytes(SocketHandle handle, const char* data, std::size_t length);

// One recv call with flags 0: the count received, 0 for the peer's orderly
// shutdown, or kSocketError.
int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity);

// shutdown in both directions (SD_BOTH / SHUT_RDWR); 0 or kSocketError.
int shutdownBoth(SocketHandle handle);

// closesocket / close; 0 or kSocketError.
int closeSocket(SocketHandle handle);

// The error code of the calling thread's last failed socket call
// (WSAGetLastError / errno), and what it means.
int lastError();
bool isWouldBlock(int error);
// Reset, aborted, timed out or not connected: the stream is gone for good.
bool isConnectionGone(int error);

// --- Server side and observation, for the peers of tests, examples and
// --- benchmarks.

// bind to 127.0.0.1:port (0 lets the system pick); 0 or kSocketError.
int bindLoopback(SocketHandle handle, std::uint16_t port);
// listen; 0 or kSocketError.
int listenOn(SocketHandle handle, int backlog);
// accept one connection (blocking unless the listener is non-blocking), or
// kInvalidSocket.
SocketHandle acceptConnection(SocketHandle listener);
// The local port of a bound socket (getsockname), host byte order; 0 on failure.
std::uint16_t localPort(SocketHandle handle);
// SO_LINGER on with a zero timeout, so that closing sends a reset rather than
// an orderly shutdown; 0 or kSocketError.
int setResetOnClose(SocketHandle handle);
// SO_RCVBUF: room for at least this many bytes to wait unread; 0 or
// kSocketError.
int setReceiveBufferSize(SocketHandle handle, int bytes);
// Waits up to timeoutMs for the socket to become readable (data, shutdown,
// reset, or a pending connection on a listener): 1 readable, 0 timed out,
// kSocketError on failure.
int waitReadable(SocketHandle handle, int timeoutMs);
// The number of bytes that a recv would return now (FIONREAD), or kSocketError.
int pendingBytes(SocketHandle handle);

// Whether this platform lets a process count its open descriptors, and the
// count. Where it cannot, openDescriptorCount returns 0.
bool canCountDescriptors();
std::size_t openDescriptorCount();

}  // namespace wirekit::sock
