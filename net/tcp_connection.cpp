// TcpConnection over the socket layer; no platform code here.
#include "net/tcp_connection.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace wirekit {
namespace {

using Clock = std::chrono::steady_clock;

// The end of a wait given in milliseconds; a negative time has no end.
class Deadline {
 public:
  explicit Deadline(int timeoutMs)
      : unlimited(timeoutMs < 0), end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

  [[nodiscard]] bool passed() const { return !unlimited && Clock::now() >= end; }
  // What is left, rounded up, for a wait call: -1 without an end.
  [[nodiscard]] int left() const {
    if (unlimited) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
  }

 private:
  bool unlimited;
  Clock::time_point end;
};

bool sameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

}  // namespace

TcpConnection::TcpConnection()
    : receiveBuffer(std::make_unique_for_overwrite<char[]>(kReceiveLimit)) {}

TcpConnection::~TcpConnection() {
  close();
}

int TcpConnection::startup() {
  return sock::startupLibrary(kSocketVersion, wsaData);
}

bool TcpConnection::open(const char* addressText, std::uint16_t port) {
  return connectSocket(addressText, port, /*blocking=*/true, -1);
}

bool TcpConnection::open(const char* addressText, std::uint16_t port, int timeoutMs) {
  return connectSocket(addressText, port, /*blocking=*/false, timeoutMs);
}

bool TcpConnection::connectSocket(const char* addressText, std::uint16_t port, bool blocking,
                                  int timeoutMs) {
  close();
  error = 0;
  socketHandle = sock::openTcpSocket();
  if (socketHandle == sock::kInvalidSocket) {
    noteError();
    sock::cleanupLibrary();
    return false;
  }
  address = {};
  address.sin_family = AF_INET;
  const bool readable = sock::parseIpv4(addressText, address.sin_addr);
  address.sin_port = sock::toNetworkOrder(port);
  if (!readable) {
    error = sock::kInvalidArgument;
    abandonOpen();
    return false;
  }

  if (blocking) {
    if (sock::connectTo(socketHandle, address) == sock::kSocketError) {
      noteError();
      abandonOpen();
      return false;
    }
  } else {
    // Non-blocking from the start, so that the connect can be waited for.
    if (sock::setNonBlocking(socketHandle, true) == sock::kSocketError) {
      noteError();
      abandonOpen();
      return false;
    }
    if (sock::connectTo(socketHandle, address) == sock::kSocketError) {
      if (sock::isConnectPending(noteError())) {
        const int ready = sock::waitWritable(socketHandle, timeoutMs);
        if (ready == 1) {
          error = sock::connectError(socketHandle);
        } else {
          error = ready == 0 ? sock::kTimedOut : sock::lastError();
        }
      }
      if (error != 0) {
        abandonOpen();
        return false;
      }
    }
  }

  // With nothing listening on a port that the system also hands out to
  // clients, a loopback connect can pick that very port as its own and meet
  // itself: a connection to nobody, which echoes whatever is sent.
  sockaddr_in local{};
  sockaddr_in peer{};
  if (sock::localAddress(socketHandle, local) == 0 && sock::peerAddress(socketHandle, peer) == 0 &&
      sameEndpoint(local, peer)) {
    error = sock::kConnectionRefused;
    abandonOpen();
    return false;
  }

  if (blocking) sock::setNonBlocking(socketHandle, true);
  reason = CloseReason::none;
  return true;
}

int TcpConnection::noteError() {
  error = sock::lastError();
  return error;
}

void TcpConnection::abandonOpen() {
  // Nothing was sent on this socket, so there is nothing to shut down.
  sock::closeSocket(socketHandle);
  socketHandle = sock::kInvalidSocket;
  sock::cleanupLibrary();
}

int TcpConnection::send(std::string_view data) {
  if (!isOpen()) return sock::kSocketError;
  const int sent = sock::sendBytes(socketHandle, data.data(), data.size());
  if (sent == sock::kSocketError && sock::isConnectionGone(noteError())) {
    closeFor(CloseReason::lost);
  }
  return sent;
}

std::size_t TcpConnection::sendAll(std::string_view data, int timeoutMs) {
  const Deadline deadline(timeoutMs);
  std::size_t accepted = 0;
  while (accepted < data.size() && isOpen()) {
    const int sent = send(data.substr(accepted));
    if (sent > 0) {
      accepted += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == sock::kSocketError && !wouldBlock()) break;
    // The send buffer is full: wait for room.
    if (deadline.passed() || !waitWritable(deadline.left())) break;
  }
  return accepted;
}

std::string TcpConnection::receive() {
  if (!isOpen()) return {};
  const int received = sock::receiveBytes(socketHandle, receiveBuffer.get(), kReceiveLimit);
  if (received > 0) return {receiveBuffer.get(), static_cast<std::size_t>(received)};
  if (received == 0) {
    const int reset = sock::endOfStreamError(socketHandle);
    if (reset != 0) error = reset;
    closeFor(reset != 0 ? CloseReason::lost : CloseReason::peerShutdown);
  } else if (sock::isConnectionGone(noteError())) {
    closeFor(CloseReason::lost);
  }
  return {};
}

bool TcpConnection::waitReadable(int timeoutMs) {
  return waitFor(false, timeoutMs);
}

bool TcpConnection::waitWritable(int timeoutMs) {
  return waitFor(true, timeoutMs);
}

bool TcpConnection::waitFor(bool writable, int timeoutMs) {
  if (!isOpen()) return false;
  const int ready = writable ? sock::waitWritable(socketHandle, timeoutMs)
                             : sock::waitReadable(socketHandle, timeoutMs);
  if (ready == sock::kSocketError) noteError();
  return ready == 1;
}

void TcpConnection::close() {
  if (isOpen()) closeFor(CloseReason::local);
}

void TcpConnection::closeFor(CloseReason why) {
  sock::shutdownBoth(socketHandle);
  sock::closeSocket(socketHandle);
  socketHandle = sock::kInvalidSocket;
  reason = why;
}

bool TcpConnection::closeGracefully(int timeoutMs) {
  if (!isOpen()) return false;
  const Deadline deadline(timeoutMs);
  // Our end first: the peer sees it only after every byte sent before it.
  if (sock::shutdownSending(socketHandle) == sock::kSocketError) {
    closeFor(sock::isConnectionGone(noteError()) ? CloseReason::lost : CloseReason::local);
    return false;
  }
  // Then the peer's end, which it sends once it has read ours. What it still
  // sends meanwhile is read and dropped: left unread, it would turn the close
  // into a reset.
  for (;;) {
    const int received = sock::receiveBytes(socketHandle, receiveBuffer.get(), kReceiveLimit);
    if (received == 0) {
      const int reset = sock::endOfStreamError(socketHandle);
      if (reset != 0) error = reset;
      closeFor(reset != 0 ? CloseReason::lost : CloseReason::local);
      return reset == 0;
    }
    if (received < 0 && !sock::isWouldBlock(noteError())) {
      closeFor(sock::isConnectionGone(error) ? CloseReason::lost : CloseReason::local);
      return false;
    }
    if (deadline.passed() || (received < 0 && !waitReadable(deadline.left()))) break;
  }
  closeFor(CloseReason::local);
  return false;
}

int TcpConnection::cleanup() {
  close();
  return sock::cleanupLibrary();
}

}  // namespace wirekit
