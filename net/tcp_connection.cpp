// TcpConnection's life: construction and moves, the starts of the socket
// library it holds, the bookkeeping of lastError(), socket options and waits.
// The other concerns are in tcp_connection_open.cpp, _transfer.cpp,
// _framing.cpp and _close.cpp; no platform code in any of them.
#include "wirekit/net/tcp_connection.h"

#include <utility>

#include "net/socket_layer.h"

namespace wirekit {

TcpConnection::~TcpConnection() {
  close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : wsaData(other.wsaData),
      socketHandle(std::exchange(other.socketHandle, sock::kInvalidSocket)),
      address(std::exchange(other.address, sockaddr_in{})),
      reason(std::exchange(other.reason, CloseReason::none)),
      error(std::exchange(other.error, 0)),
      startsHeld(std::exchange(other.startsHeld, 0)),
      sendShutDown(std::exchange(other.sendShutDown, false)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this == &other) return *this;
  close();
  while (startsHeld > 0) releaseStart();
  wsaData = other.wsaData;
  socketHandle = std::exchange(other.socketHandle, sock::kInvalidSocket);
  address = std::exchange(other.address, sockaddr_in{});
  reason = std::exchange(other.reason, CloseReason::none);
  error = std::exchange(other.error, 0);
  startsHeld = std::exchange(other.startsHeld, 0);
  sendShutDown = std::exchange(other.sendShutDown, false);
  return *this;
}

int TcpConnection::startup() {
  const int result = sock::startupLibrary(kSocketVersion, wsaData);
  if (result == 0) ++startsHeld;
  error = result;
  return result;
}

int TcpConnection::cleanup() {
  close();
  if (startsHeld == 0) return 0;
  const int result = releaseStart();
  error = result == 0 ? 0 : sock::lastError();
  return result;
}

int TcpConnection::releaseStart() {
  if (startsHeld == 0) return 0;
  --startsHeld;
  return sock::cleanupLibrary();
}

bool TcpConnection::wouldBlock() const noexcept {
  return sock::isWouldBlock(error);
}

int TcpConnection::noteError() {
  error = sock::lastError();
  return error;
}

bool TcpConnection::succeeded(int result) {
  if (result == sock::kSocketError) {
    noteError();
    return false;
  }
  error = 0;
  return true;
}

bool TcpConnection::setNoDelay(bool on) {
  return isOpen() && succeeded(sock::setNoDelay(socketHandle, on));
}

bool TcpConnection::setDeadPeerTimeout(int timeoutMs) {
  return isOpen() && succeeded(sock::setDeadPeerTimeout(socketHandle, timeoutMs));
}

bool TcpConnection::waitReadable(int timeoutMs) {
  return isOpen() && waitFor(sock::waitReadable(socketHandle, timeoutMs));
}

bool TcpConnection::waitWritable(int timeoutMs) {
  return isOpen() && waitFor(sock::waitWritable(socketHandle, timeoutMs));
}

bool TcpConnection::waitFor(int ready) {
  return succeeded(ready) && ready == 1;
}

}  // namespace wirekit
