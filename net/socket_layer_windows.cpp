// The socket layer over Winsock 2: one call each, results as Winsock gives them.
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

#include "net/socket_layer.h"
// After winsock2.h, which it needs.
#include <mstcpip.h>

// Not in every SDK's headers; the numbers are Windows' own.
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace wirekit::sock {
namespace {

int clampToInt(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
}

// select on one socket, for reading or for writing. Its exception set, where
// Winsock reports a failed connect (waitConnected watches it), also reports
// the peer's urgent data, which would make a wait for room return at once,
// again and again, while the send buffer stays full: it is not watched here.
int selectOne(SocketHandle handle, bool writing, int timeoutMs) {
  fd_set watched;
  FD_ZERO(&watched);
  FD_SET(handle, &watched);
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // The first argument is ignored by Winsock.
  const int ready = ::select(0, writing ? nullptr : &watched, writing ? &watched : nullptr, nullptr,
                             timeoutMs < 0 ? nullptr : &timeout);
  if (ready == SOCKET_ERROR) return kSocketError;
  return ready > 0 ? 1 : 0;
}

// Windows sends ten keepalive probes before it gives up, a number that the
// older systems cannot change.
constexpr unsigned long kKeepaliveProbes = 10;

int setKeepalive(SocketHandle handle, bool on, unsigned long idleMs, unsigned long intervalMs) {
  tcp_keepalive values{on ? 1UL : 0UL, idleMs, intervalMs};
  DWORD returned = 0;
  return ::WSAIoctl(handle, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                    nullptr, nullptr) == 0
             ? 0
             : kSocketError;
}

int setMaxRetransmitSeconds(SocketHandle handle, DWORD seconds) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<const char*>(&seconds),
                      sizeof seconds);
}

// The system's own retransmission limit, as a new socket has it; none where
// the system does not know the option (then no socket of ours changed it).
std::optional<DWORD> defaultMaxRetransmitSeconds() {
  static const std::optional<DWORD> value = [] {
    std::optional<DWORD> found;
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (probe == INVALID_SOCKET) return found;
    DWORD seconds = 0;
    int length = sizeof seconds;
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    if (::getsockopt(probe, IPPROTO_TCP, TCP_MAXRT, reinterpret_cast<char*>(&seconds), &length) ==
        0) {
      found = seconds;
    }
    ::closesocket(probe);
    return found;
  }();
  return value;
}

int deadPeerOptionsOff(SocketHandle handle) {
  if (setKeepalive(handle, false, 0, 0) != 0) return kSocketError;
  const std::optional<DWORD> seconds = defaultMaxRetransmitSeconds();
  if (seconds && setMaxRetransmitSeconds(handle, *seconds) != 0) return kSocketError;
  return 0;
}

}  // namespace

int startupLibrary(std::uint16_t version, StartupRecord& record) {
  return ::WSAStartup(version, &record);
}

int cleanupLibrary() {
  return ::WSACleanup();
}

std::uint16_t grantedVersion(const StartupRecord& record) {
  return record.wVersion;
}

namespace {

// A TCP stream socket of the family, overlapped as socket() makes them, that
// child processes do not inherit.
SocketHandle openInheritFree(int family) {
  SocketHandle handle = ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle != INVALID_SOCKET || ::WSAGetLastError() != WSAEINVAL) return handle;
  // Systems before Windows 7 SP1 do not know the flag: clear inheritance afterwards.
  handle = ::socket(family, SOCK_STREAM, IPPROTO_TCP);
  if (handle == INVALID_SOCKET) return handle;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  const auto asHandle = reinterpret_cast<HANDLE>(handle);
  if (!::SetHandleInformation(asHandle, HANDLE_FLAG_INHERIT, 0)) {
    ::closesocket(handle);
    return INVALID_SOCKET;
  }
  return handle;
}

}  // namespace

std::uint16_t toNetworkOrder(std::uint16_t value) {
  return ::htons(value);
}

std::uint16_t fromNetworkOrder(std::uint16_t value) {
  return ::ntohs(value);
}

bool ipv6FromText(const char* text, in6_addr& out) {
  return ::inet_pton(AF_INET6, text, &out) == 1;
}

bool addressToText(int family, const void* address, char* out, std::size_t size) {
  return ::inet_ntop(family, address, out, size) != nullptr;
}

SocketHandle openStreamSocket(int family) {
  const SocketHandle handle = openInheritFree(family);
  u_long nonBlocking = 1;
  if (handle != INVALID_SOCKET &&
      ::ioctlsocket(handle, static_cast<long>(FIONBIO), &nonBlocking) == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    ::closesocket(handle);
    ::WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return handle;
}

int connectTo(SocketHandle handle, const Endpoint& peer) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&peer.storage), peer.length);
}

bool isConnectPending(int error) {
  return error == WSAEWOULDBLOCK;
}

bool isInterrupted(int error) {
  return error == WSAEINTR;
}

int waitConnected(std::span<const SocketHandle> handles, int timeoutMs, std::span<bool> ended) {
  if (handles.size() > kMaxConnects || ended.size() < handles.size()) {
    ::WSASetLastError(WSAEINVAL);
    return kSocketError;
  }
  // Winsock reports a failed connect in the exception set, a finished one in
  // the write set.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  for (const SocketHandle handle : handles) {
    FD_SET(handle, &writable);
    FD_SET(handle, &failed);
  }
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  const int ready = ::select(0, nullptr, &writable, &failed, timeoutMs < 0 ? nullptr : &timeout);
  if (ready == SOCKET_ERROR) return kSocketError;
  int endedCount = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    ended[i] = FD_ISSET(handles[i], &writable) != 0 || FD_ISSET(handles[i], &failed) != 0;
    if (ended[i]) ++endedCount;
  }
  return endedCount;
}

int connectError(SocketHandle handle) {
  int error = 0;
  int length = sizeof error;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return ::WSAGetLastError();
  }
  return error;
}

int localAddress(SocketHandle handle, Endpoint& out) {
  int length = sizeof out.storage;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  const int result = ::getsockname(handle, reinterpret_cast<sockaddr*>(&out.storage), &length);
  out.length = length;
  return result;
}

int peerAddress(SocketHandle handle, Endpoint& out) {
  int length = sizeof out.storage;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  const int result = ::getpeername(handle, reinterpret_cast<sockaddr*>(&out.storage), &length);
  out.length = length;
  return result;
}

int setNoDelay(SocketHandle handle, bool enabled) {
  const BOOL value = enabled ? TRUE : FALSE;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&value),
                      sizeof value);
}

int sendBytes(SocketHandle handle, const char* data, std::size_t length) {
  return ::send(handle, data, clampToInt(length), 0);
}

int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity) {
  return ::recv(handle, buffer, clampToInt(capacity), 0);
}

int endOfStreamError(SocketHandle handle) {
  // Wine's recv reports a reset as 0, like an orderly end, and the socket's
  // error as 0 too; its poll flags still tell them apart, also after a
  // shutdown of our own sending side.
  WSAPOLLFD entry{handle, POLLRDNORM, 0};
  if (::WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0) return WSAECONNRESET;
  return 0;
}

int waitReadable(SocketHandle handle, int timeoutMs) {
  return selectOne(handle, false, timeoutMs);
}

int waitWritable(SocketHandle handle, int timeoutMs) {
  return selectOne(handle, true, timeoutMs);
}

int shutdownBoth(SocketHandle handle) {
  return ::shutdown(handle, SD_BOTH);
}

int shutdownSending(SocketHandle handle) {
  return ::shutdown(handle, SD_SEND);
}

int closeSocket(SocketHandle handle) {
  return ::closesocket(handle);
}

int lastError() {
  return ::WSAGetLastError();
}

bool isWouldBlock(int error) {
  return error == WSAEWOULDBLOCK;
}

bool isConnectionGone(int error) {
  switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAETIMEDOUT:
    case WSAENOTCONN:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN: return true;
    default: return false;
  }
}

int setDeadPeerTimeout(SocketHandle handle, int timeoutMs) {
  if (timeoutMs <= 0) return deadPeerOptionsOff(handle);
  // Idle: the first probe halfway, the ten probes over the other half. In
  // flight: the retransmission limit, in whole seconds rounded up. Times
  // under a second count as a second, as on other systems.
  const auto total = static_cast<unsigned long>(std::max(timeoutMs, kMinDeadPeerMs));
  const unsigned long idle = std::max(1UL, total / 2);
  const unsigned long interval = std::max(1UL, (total - idle) / kKeepaliveProbes);
  const DWORD seconds = (total + 999) / 1000;
  if (setKeepalive(handle, true, idle, interval) != 0) return kSocketError;
  if (setMaxRetransmitSeconds(handle, seconds) != 0) {
    const int refused = ::WSAGetLastError();
    deadPeerOptionsOff(handle);
    ::WSASetLastError(refused);
    return kSocketError;
  }
  return 0;
}

bool isSendShutDown(int error) {
  return error == WSAESHUTDOWN;
}

int waitAnyReadable(std::span<const SocketHandle> handles, std::vector<std::size_t>& ready,
                    int timeoutMs) {
  ready.clear();
  // WSAPoll refuses INVALID_SOCKET entries, so only real sockets are given
  // to it, each with the index it came from.
  std::vector<WSAPOLLFD> entries;
  std::vector<std::size_t> indices;
  entries.reserve(handles.size());
  indices.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    if (handles[i] == INVALID_SOCKET) continue;
    entries.push_back({handles[i], POLLRDNORM, 0});
    indices.push_back(i);
  }
  if (entries.empty()) {
    // WSAPoll refuses an empty set too.
    if (timeoutMs > 0) ::Sleep(static_cast<DWORD>(timeoutMs));
    return 0;
  }
  if (::WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeoutMs) == SOCKET_ERROR) {
    return kSocketError;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if ((entries[i].revents & (POLLRDNORM | POLLHUP | POLLERR)) != 0) ready.push_back(indices[i]);
  }
  return static_cast<int>(ready.size());
}

}  // namespace wirekit::sock
