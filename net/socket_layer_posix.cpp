// The socket layer over POSIX sockets, shaped after the Winsock results.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include "net/socket_layer.h"

namespace wirekit::sock {
namespace {

// A write to a peer that went away must fail with EPIPE, not kill the process.
#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

constexpr const char* kDescriptorDir = "/proc/self/fd";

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

SocketHandle openTcpSocket() {
  const SocketHandle handle = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#if !defined(MSG_NOSIGNAL) && defined(SO_NOSIGPIPE)
  if (handle != kInvalidSocket) {
    const int on = 1;
    ::setsockopt(handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
  }
#endif
  return handle;
}

std::uint16_t toNetworkOrder(std::uint16_t port) {
  return htons(port);
}

int connectTo(SocketHandle handle, const sockaddr_in& address) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int setNonBlocking(SocketHandle handle, bool enabled) {
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (flags == -1) return kSocketError;
  const int wanted = enabled ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return ::fcntl(handle, F_SETFL, wanted) == -1 ? kSocketError : 0;
}

int sendBytes(SocketHandle handle, const char* data, std::size_t length) {
  const std::size_t offered = length > INT_MAX ? static_cast<std::size_t>(INT_MAX) : length;
  return static_cast<int>(::send(handle, data, offered, kSendFlags));
}

int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity) {
  const std::size_t asked = capacity > INT_MAX ? static_cast<std::size_t>(INT_MAX) : capacity;
  return static_cast<int>(::recv(handle, buffer, asked, 0));
}

int shutdownBoth(SocketHandle handle) {
  return ::shutdown(handle, SHUT_RDWR);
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
  return error == ECONNRESET || error == ECONNABORTED || error == ETIMEDOUT || error == ENOTCONN;
}

int bindLoopback(SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int listenOn(SocketHandle handle, int backlog) {
  return ::listen(handle, backlog);
}

SocketHandle acceptConnection(SocketHandle listener) {
  return ::accept(listener, nullptr, nullptr);
}

std::uint16_t localPort(SocketHandle handle) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ntohs(address.sin_port);
}

int setResetOnClose(SocketHandle handle) {
  const linger option{1, 0};
  return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

int setReceiveBufferSize(SocketHandle handle, int bytes) {
  return ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int waitReadable(SocketHandle handle, int timeoutMs) {
  pollfd entry{handle, POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeoutMs);
  if (ready < 0) return kSocketError;
  return ready > 0 ? 1 : 0;
}

int pendingBytes(SocketHandle handle) {
  int count = 0;
  return ::ioctl(handle, FIONREAD, &count) == -1 ? kSocketError : count;
}

bool canCountDescriptors() {
  std::error_code error;
  return std::filesystem::is_directory(kDescriptorDir, error);
}

std::size_t openDescriptorCount() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it(kDescriptorDir, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}

}  // namespace wirekit::sock
