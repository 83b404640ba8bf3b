// TcpConnection's life: construction and moves, the starts of the socket
// library it holds, the bookkeeping of lastError(), socket options and waits.
// The other concerns are in tcp_connection_open.cpp, _transfer.cpp,
// _framing.cpp and _close.cpp; no platform code in any of them.
#include "wirekit/net/tcp_connection.h"

#include <atomic>
#include <utility>

#include "net/socket_layer.h"

namespace wirekit {

TcpConnection::~TcpConnection() {
  close();
}

TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : wsaData(other.wsaData),
      socketHandle(other.socketHandle.exchange(sock::kInvalidSocket)),
      address(std::exchange(other.address, sockaddr_in{})),
      reason(other.reason.exchange(CloseReason::none)),
      error(other.error.exchange(0)),
      startsHeld(std::exchange(other.startsHeld, 0)),
      sendShutDown(other.sendShutDown.exchange(false)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this == &other) return *this;
  close();
  while (startsHeld > 0) releaseStart();
  wsaData = other.wsaData;
  socketHandle = other.socketHandle.exchange(sock::kInvalidSocket);
  address = std::exchange(other.address, sockaddr_in{});
  reason = other.reason.exchange(CloseReason::none);
  error = other.error.exchange(0);
  startsHeld = std::exchange(other.startsHeld, 0);
  sendShutDown = other.sendShutDown.exchange(false);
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
  return sock::isWouldBlock(lastError());
}

TcpConnection::Use::Use(const TcpConnection& connection)
    : owner(connection), handle((++connection.users, connection.socketHandle.load())) {}

TcpConnection::Use::~Use() {
  // The last hold closes a socket that a call closed meanwhile. The look before the
  // exchange keeps the common case, nothing to close, to one locked instruction a hold.
  if (--owner.users == 0 && owner.doomed.load() != sock::kInvalidSocket) {
    const sock::SocketHandle closing = owner.doomed.exchange(sock::kInvalidSocket);
    if (closing != sock::kInvalidSocket) sock::closeSocket(closing);
  }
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
  const Use use(*this);
  return use && succeeded(sock::setNoDelay(use.handle, on));
}

bool TcpConnection::setDeadPeerTimeout(int timeoutMs) {
  const Use use(*this);
  return use && succeeded(sock::setDeadPeerTimeout(use.handle, timeoutMs));
}

bool TcpConnection::waitReadable(int timeoutMs) {
  const Use use(*this);
  return use && waitFor(sock::waitReadable(use.handle, timeoutMs));
}

bool TcpConnection::waitWritable(int timeoutMs) {
  const Use use(*this);
  return use && waitFor(sock::waitWritable(use.handle, timeoutMs));
}

bool TcpConnection::waitFor(int ready) {
  return succeeded(ready) && ready == 1;
}

}  // namespace wirekit
