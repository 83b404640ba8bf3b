// The socket layer over Winsock 2: one call each, results as Winsock gives them.
#include <climits>

#include "net/socket_layer.h"

namespace wirekit::sock {
namespace {

int clampToInt(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(length);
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

SocketHandle openTcpSocket() {
  return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

std::uint16_t toNetworkOrder(std::uint16_t port) {
  return ::htons(port);
}

int connectTo(SocketHandle handle, const sockaddr_in& address) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int setNonBlocking(SocketHandle handle, bool enabled) {
  u_long mode = enabled ? 1 : 0;
  return ::ioctlsocket(handle, static_cast<long>(FIONBIO), &mode);
}

int sendBytes(SocketHandle handle, const char* data, std::size_t length) {
  return ::send(handle, data, clampToInt(length), 0);
}

int receiveBytes(SocketHandle handle, char* buffer, std::size_t capacity) {
  return ::recv(handle, buffer, clampToInt(capacity), 0);
}

int shutdownBoth(SocketHandle handle) {
  return ::shutdown(handle, SD_BOTH);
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
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAETIMEDOUT ||
         error == WSAENOTCONN;
}

int bindLoopback(SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  address.sin_port = ::htons(port);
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
  int length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ::ntohs(address.sin_port);
}

int setResetOnClose(SocketHandle handle) {
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                      sizeof option);
}

int setReceiveBufferSize(SocketHandle handle, int bytes) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes);
}

int waitReadable(SocketHandle handle, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle, &readable);
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // The first argument is ignored by Winsock.
  const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &timeout);
  if (ready == SOCKET_ERROR) return kSocketError;
  return ready > 0 ? 1 : 0;
}

int pendingBytes(SocketHandle handle) {
  u_long count = 0;
  if (::ioctlsocket(handle, static_cast<long>(FIONREAD), &count) == SOCKET_ERROR) {
    return kSocketError;
  }
  return count > static_cast<u_long>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

// Windows counts handles of every kind, which the system's own threads open and
// close at will, so a count would not tell whether sockets were left open.
bool canCountDescriptors() {
  return false;
}

std::size_t openDescriptorCount() {
  return 0;
}

}  // namespace wirekit::sock
