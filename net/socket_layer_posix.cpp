// The socket layer over POSIX sockets, shaped after the Winsock results.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "net/deadline.h"
#include "net/socket_layer.h"

namespace wirekit::sock {
namespace {

// A write to a peer that went away must fail with EPIPE, not kill the process.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// poll, carried on across signals: a signal that interrupts the wait takes
// off the time already spent and waits for the rest.
int pollCarryingOn(pollfd* entries, std::size_t count, int timeoutMs) {
  const detail::Deadline deadline(timeoutMs);
  for (int left = timeoutMs;; left = deadline.left()) {
    const int ready = ::poll(entries, static_cast<nfds_t>(count), left);
    if (ready >= 0) return ready;
    if (errno != EINTR) return kSocketError;
  }
}

// One socket: 1 ready, 0 timed out, kSocketError.
int pollFor(SocketHandle handle, short events, int timeoutMs) {
  pollfd entry{handle, events, 0};
  const int ready = pollCarryingOn(&entry, 1, timeoutMs);
  return ready > 0 ? 1 : ready;
}

int setOption(SocketHandle handle, int level, int name, int value) {
  return ::setsockopt(handle, level, name, &value, sizeof value);
}

#if !defined(SOCK_CLOEXEC) || !defined(SOCK_NONBLOCK)
int setNonBlocking(SocketHandle handle) {
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags == -1) return kSocketError;
  return ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == -1 ? kSocketError : 0;
}
#endif

// Keepalive off and the system's retransmission limit back.
int deadPeerOptionsOff(SocketHandle handle) {
  if (setOption(handle, SOL_SOCKET, SO_KEEPALIVE, 0) != 0) return kSocketError;
#ifdef TCP_USER_TIMEOUT
  if (setOption(handle, IPPROTO_TCP, TCP_USER_TIMEOUT, 0) != 0) return kSocketError;
#endif
  return 0;
}

}  // namespace

int startupLibrary(std::uint16_t version, StartupRecord& record) {
  record.version = version;
  return 0;
}

int cleanupLibrary() {
  return 0;
}

std::uint16_t grantedVersion(const StartupRecord& record) {
  return record.version;
}

std::uint16_t toNetworkOrder(std::uint16_t value) {
  return htons(value);
}

std::uint16_t fromNetworkOrder(std::uint16_t value) {
  return ntohs(value);
}

bool ipv6FromText(const char* text, in6_addr& out) {
  return ::inet_pton(AF_INET6, text, &out) == 1;
}

bool addressToText(int family, const void* address, char* out, std::size_t size) {
  return ::inet_ntop(family, address, out, static_cast<socklen_t>(size)) != nullptr;
}

SocketHandle openStreamSocket(int family) {
  // In one call where the system allows it.
#if defined(SOCK_CLOEXEC) && defined(SOCK_NONBLOCK)
  const SocketHandle handle =
      ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
#else
  const SocketHandle handle = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (handle != kInvalidSocket &&
      (::fcntl(handle, F_SETFD, FD_CLOEXEC) == -1 || setNonBlocking(handle) == kSocketError)) {
    ::close(handle);
    return kInvalidSocket;
  }
#endif
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
  if (handle != kInvalidSocket) setOption(handle, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
  return handle;
}

int connectTo(SocketHandle handle, const Endpoint& peer) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&peer.storage),
                   static_cast<socklen_t>(peer.length));
}

bool isConnectPending(int error) {
  return error == EINPROGRESS;
}

bool isInterrupted(int error) {
  return error == EINTR;
}

int waitConnected(std::span<const SocketHandle> handles, int timeoutMs, std::span<bool> ended) {
  if (handles.size() > kMaxConnects || ended.size() < handles.size()) {
    errno = EINVAL;
    return kSocketError;
  }
  pollfd entries[kMaxConnects] = {};
  for (std::size_t i = 0; i < handles.size(); ++i) entries[i] = pollfd{handles[i], POLLOUT, 0};
  const int ready = pollCarryingOn(entries, handles.size(), timeoutMs);
  if (ready > 0) {
    for (std::size_t i = 0; i < handles.size(); ++i) ended[i] = entries[i].revents != 0;
  }
  return ready;
}

int connectError(SocketHandle handle) {
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int localAddress(SocketHandle handle, Endpoint& out) {
  socklen_t length = sizeof out.storage;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  const int result = ::getsockname(handle, reinterpret_cast<sockaddr*>(&out.storage), &length);
  out.length = static_cast<int>(length);
  return result;
}

int peerAddress(SocketHandle handle, Endpoint& out) {
  socklen_t length = sizeof out.storage;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  const int result = ::getpeername(handle, reinterpret_cast<sockaddr*>(&out.storage), &length);
  out.length = static_cast<int>(length);
  return result;
}

int setNoDelay(SocketHandle handle, bool enabled) {
  const int value = enabled ? 1 : 0;
  return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

int sendBytes(SocketHandle handle, const char* data, std::size_t length) {
  const std::size_t offered = length > INT_MAX ? static_cast<std::size_t>(INT_MAX) : length;
  return static_cast<int>(::send(handle, data, offered, kSendFlags));
}

int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity) {
  const std::size_t asked = capacity > INT_MAX ? static_cast<std::size_t>(INT_MAX) : capacity;
  return static_cast<int>(::recv(handle, buffer, asked, 0));
}

// POSIX recv reports a reset itself, never as 0.
int endOfStreamError(SocketHandle /*handle*/) {
  return 0;
}

int waitReadable(SocketHandle handle, int timeoutMs) {
  return pollFor(handle, POLLIN, timeoutMs);
}

int waitWritable(SocketHandle handle, int timeoutMs) {
  return pollFor(handle, POLLOUT, timeoutMs);
}

int shutdownBoth(SocketHandle handle) {
  return ::shutdown(handle, SHUT_RDWR);
}

int shutdownSending(SocketHandle handle) {
  return ::shutdown(handle, SHUT_WR);
}

int closeSocket(SocketHandle handle) {
  return ::close(handle);
}

int lastError() {
  return errno;
}

bool isWouldBlock(int error) {
  // EAGAIN and EWOULDBLOCK may be one value or two.
  return error == EAGAIN || error == EWOULDBLOCK;  // NOLINT(misc-redundant-expression)
}

bool isConnectionGone(int error) {
  switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ETIMEDOUT:
    case ENOTCONN:
    // On a connected socket these come from ICMP answers about the path, and
    // the system reports them once it has given the connection up (in place
    // of ETIMEDOUT): the next recv then reads as an orderly end.
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return true;
    default: return false;
  }
}

int setDeadPeerTimeout(SocketHandle handle, int timeoutMs) {
  if (timeoutMs <= 0) return deadPeerOptionsOff(handle);
#if defined(TCP_USER_TIMEOUT) && defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && \
    defined(TCP_KEEPCNT)
  // The user timeout ends a connection whose bytes go unacknowledged for
  // timeoutMs, and also one whose keepalive probes go unanswered that long,
  // checked at each probe: probes a second apart keep that check within a
  // second of the time. The first probe comes halfway, and never so early
  // that the count (at most 127) would end the connection before the time.
  //
  // The system counts keepalive in whole seconds, and its first check of an
  // unanswered probe comes a probe interval after the probe, so an idle
  // connection cannot end sooner than 2 s after the peer's last word: times
  // under a second count as a second, for bytes in flight too (where a
  // shorter limit would also end healthy connections whose round trip is
  // slower than it). Measured (kernel 6.18, a partition on loopback): idle,
  // 2.02 to 2.04 s for 1, 500 and 1000 ms, the timer wheel firing each of the
  // two one-second timers a little late; in flight, 1.23 to 1.26 s.
  constexpr int kMaxProbes = 127;
  constexpr int kMaxIdleSeconds = 32'767;
  timeoutMs = std::max(timeoutMs, kMinDeadPeerMs);
  const int seconds = timeoutMs / 1000 + (timeoutMs % 1000 != 0 ? 1 : 0);
  const int idle = std::max({1, seconds / 2, seconds - kMaxProbes});
  if (idle > kMaxIdleSeconds) {
    errno = EINVAL;
    return kSocketError;
  }
  const int probes = std::clamp(seconds - idle, 1, kMaxProbes);
  if (setOption(handle, IPPROTO_TCP, TCP_KEEPIDLE, idle) != 0 ||
      setOption(handle, IPPROTO_TCP, TCP_KEEPINTVL, 1) != 0 ||
      setOption(handle, IPPROTO_TCP, TCP_KEEPCNT, probes) != 0 ||
      setOption(handle, IPPROTO_TCP, TCP_USER_TIMEOUT, timeoutMs) != 0 ||
      setOption(handle, SOL_SOCKET, SO_KEEPALIVE, 1) != 0) {
    const int refused = errno;
    deadPeerOptionsOff(handle);
    errno = refused;
    return kSocketError;
  }
  return 0;
#else
  // Half of it (keepalive without a limit on bytes in flight) would promise
  // what it cannot keep.
  errno = ENOPROTOOPT;
  return kSocketError;
#endif
}

bool isSendShutDown(int error) {
  return error == EPIPE;
}

int waitAnyReadable(std::span<const SocketHandle> handles, std::vector<std::size_t>& ready,
                    int timeoutMs) {
  ready.clear();
  std::vector<pollfd> entries;
  entries.reserve(handles.size());
  bool any = false;
  // poll passes over negative descriptors, so the indices stay as given.
  for (const SocketHandle handle : handles) {
    entries.push_back({handle, POLLIN, 0});
    any = any || handle != kInvalidSocket;
  }
  if (!any && timeoutMs < 0) return 0;
  if (pollCarryingOn(entries.data(), entries.size(), timeoutMs) == kSocketError) {
    return kSocketError;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].fd >= 0 && (entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      ready.push_back(i);
    }
  }
  return static_cast<int>(ready.size());
}

}  // namespace wirekit::sock
