// Test support: the server side of a loopback connection, the bare system
// calls that the benchmarks' baselines and the tests' peers make, and what
// the tests observe about their own process. Made here with the system's own
// calls, never through the library's socket layer, so that a peer or a
// baseline is the system itself. Never installed; its own platform files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "wirekit/net/socket_types.h"

namespace wirekit::loopback {

// Bare calls, each one system call with its plain result (kSocketError on
// failure, lastError() says why), on blocking sockets unless made otherwise.
//
// Socket library start-up for version 2.2, and its release; 0 or the error.
int startLibrary(sock::StartupRecord& record);
int stopLibrary();
// A blocking TCP socket of the family that child processes do not inherit, or
// kInvalidSocket.
sock::SocketHandle openSocket(int family = AF_INET);
int closeSocket(sock::SocketHandle handle);
// connect to 127.0.0.1:port (blocking on a blocking socket).
int connectLoopback(sock::SocketHandle handle, std::uint16_t port);
// Non-blocking mode on; TCP_NODELAY on.
int setNonBlocking(sock::SocketHandle handle);
int setNoDelay(sock::SocketHandle handle);
// One send (never raising SIGPIPE) or one recv.
int sendBytes(sock::SocketHandle handle, const char* data, std::size_t length);
int receiveBytes(sock::SocketHandle handle, char* buffer, std::size_t capacity);
// poll (select on Windows) for reading: 1 ready, 0 timed out, kSocketError.
int waitReadable(sock::SocketHandle handle, int timeoutMs);
// shutdown of the sending side, or both ways.
int shutdownSending(sock::SocketHandle handle);
int shutdownBoth(sock::SocketHandle handle);
// errno / WSAGetLastError, and whether it is the would-block error.
int lastError();
bool isWouldBlock(int error);
// Whether a send failed for our own shutdown of sending (EPIPE /
// WSAESHUTDOWN), and whether an error means the stream is gone (reset,
// aborted, broken pipe, timed out, not connected).
bool isSendShutDown(int error);
bool isConnectionGone(int error);
// After a recv of 0: 0 for an orderly end, else the reset that Wine's recv
// reports as 0 too.
int endOfStreamError(sock::SocketHandle handle);

// bind to 127.0.0.1:port (0 lets the system pick); 0 or kSocketError.
int bindLoopback(sock::SocketHandle handle, std::uint16_t port);
// bind to [::1]:port (0 lets the system pick); 0 or kSocketError.
int bindLoopbackIpv6(sock::SocketHandle handle, std::uint16_t port);
// listen; 0 or kSocketError.
int listenOn(sock::SocketHandle handle, int backlog);
// accept one connection (blocking unless the listener is non-blocking), or
// kInvalidSocket.
sock::SocketHandle acceptConnection(sock::SocketHandle listener);
// The local port of a bound socket, host byte order; 0 on failure.
std::uint16_t localPort(sock::SocketHandle handle);
// SO_LINGER on with a zero timeout, so that closing sends a reset rather than
// an orderly shutdown; 0 or kSocketError.
int setResetOnClose(sock::SocketHandle handle);
// SO_RCVBUF: room for at least this many bytes to wait unread; 0 or
// kSocketError.
int setReceiveBufferSize(sock::SocketHandle handle, int bytes);
// The number of bytes that a recv would return now (FIONREAD), or kSocketError.
int pendingBytes(sock::SocketHandle handle);

// Sends one byte as urgent (out-of-band) data; 1 or kSocketError.
int sendUrgentByte(sock::SocketHandle handle, char byte);
// Whether TCP_NODELAY is on: 1, 0, or kSocketError.
int noDelay(sock::SocketHandle handle);

// Whether the system's table of TCP connections holds one from 127.0.0.1:port
// to that same address and port: what a connection that met itself leaves
// behind for a while after it is closed.
bool hasSelfConnection(std::uint16_t port);

// Whether this platform lets a process count its open descriptors, and the
// count. Where it cannot, openDescriptorCount returns 0.
bool canCountDescriptors();
std::size_t openDescriptorCount();

// Lets this process hold at least wanted descriptors (RLIMIT_NOFILE, raised
// as far as the hard limit allows); whether it can now. Windows has no such
// limit on sockets.
bool raiseDescriptorLimit(std::size_t wanted);

// The processor time this process has used so far, user and system, all
// threads, in seconds.
double processCpuSeconds();

// The memory of this process resident now, in bytes; 0 where the platform
// cannot tell.
std::size_t residentBytes();

// Runs the program of that file name from the folder of the running program,
// with one argument, letting it inherit every handle that may be inherited,
// and waits for it: its exit status, or -1 if it could not be run.
int runBesideSelf(const char* program, const std::string& argument);

// A copy of the socket that child processes do inherit, or kInvalidSocket.
sock::SocketHandle inheritableCopy(sock::SocketHandle handle);

// While it exists, interrupts the thread that made it with a signal every
// intervalMs, caught by a handler installed without SA_RESTART, so that a
// blocking call in that thread fails with EINTR. Where the platform has no
// such signals, available() is false and nothing is sent. One at a time.
class SignalInterrupter {
 public:
  explicit SignalInterrupter(int intervalMs);
  ~SignalInterrupter();
  SignalInterrupter(const SignalInterrupter&) = delete;
  SignalInterrupter& operator=(const SignalInterrupter&) = delete;
  [[nodiscard]] static bool available();
  // The signals the handler has caught so far.
  [[nodiscard]] static int caught();

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace wirekit::loopback
