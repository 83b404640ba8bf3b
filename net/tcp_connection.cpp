// TcpConnection over the socket layer; no platform code here.
#include "net/tcp_connection.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>
#include <version>

#include "net/deadline.h"
#include "net/resolver.h"
#include "net/socket_listen.h"

namespace wirekit {
namespace {

using detail::Deadline;

bool sameEndpoint(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

#if defined(__cpp_lib_string_resize_and_overwrite)
// A result up to this size is copied into a string of its own size: a copy
// this small is cheap whatever the addresses, and the caller keeps no more
// than it got. Above it, glibc's large copy can run many times slower for
// some distances between source and destination, so a larger result keeps
// the string that recv wrote into.
constexpr std::size_t kSmallReceive = 2048;
#endif

// The thread's spare string: recv writes into it when what comes is to be
// copied out or dropped, so that no connection keeps room of its own and a
// receive that gets nothing allocates nothing. receive() hands it over with a
// large result, and the thread makes a new one when it next needs it.
std::string& spareString() {
  thread_local std::string spare;
  return spare;
}

// kReceiveLimit bytes of the spare string to write into, left unfilled where
// the library allows it.
char* spareRoom() {
  std::string& spare = spareString();
  if (spare.size() < TcpConnection::kReceiveLimit) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    spare.resize_and_overwrite(TcpConnection::kReceiveLimit,
                               [](char*, std::size_t n) { return n; });
#else
    spare.resize(TcpConnection::kReceiveLimit);
#endif
  }
  return spare.data();
}

}  // namespace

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

bool TcpConnection::open(const char* addressText, std::uint16_t port) {
  return connectSocket(addressText, port, /*blocking=*/true, -1);
}

bool TcpConnection::open(const char* addressText, std::uint16_t port, int timeoutMs) {
  return connectSocket(addressText, port, /*blocking=*/false, timeoutMs);
}

bool TcpConnection::connectSocket(const char* addressText, std::uint16_t port, bool blocking,
                                  int timeoutMs) {
  close();
  reason = CloseReason::none;
  error = 0;
  // Winsock would refuse too, but only once every start in the process is
  // gone; refusing by the connection's own count behaves the same everywhere.
  if (startsHeld == 0) {
    error = sock::kNotStarted;
    return false;
  }
  socketHandle = sock::openTcpSocket();
  if (socketHandle == sock::kInvalidSocket) {
    noteError();
    releaseStart();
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
  // Before the connect, so that not even the first bytes wait. A socket that
  // refuses it still works, only slower with small writes.
  sock::setNoDelay(socketHandle, true);

  if (blocking) {
    // A signal ends the blocking call but not the connect, which goes on in
    // the system: wait for it as for a non-blocking one.
    if (sock::connectTo(socketHandle, address) == sock::kSocketError &&
        (!sock::isInterrupted(noteError()) || finishConnect(-1) != 0)) {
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
    if (sock::connectTo(socketHandle, address) == sock::kSocketError &&
        (!sock::isConnectPending(noteError()) || finishConnect(timeoutMs) != 0)) {
      abandonOpen();
      return false;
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
  error = 0;
  return true;
}

bool TcpConnection::openHost(std::string_view host, std::uint16_t port, int timeoutMs) {
  close();
  reason = CloseReason::none;
  error = 0;
  if (startsHeld == 0) {
    error = sock::kNotStarted;
    return false;
  }
  address = {};
  sock::SocketHandle connected = sock::kInvalidSocket;
  sock::Endpoint peer;
  const int result = resolver::connectHost(host, port, timeoutMs, connected, peer);
  if (result != 0) {
    error = result;
    releaseStart();
    return false;
  }
  socketHandle = connected;
  if (peer.family() == AF_INET) std::memcpy(&address, &peer.storage, sizeof address);
  return true;
}

std::string TcpConnection::peerName() const {
  sock::Endpoint endpoint;
  const Use use(*this);
  if (!use || sock::peerEndpoint(use.handle, endpoint) != 0) return {};
  // An IPv4 client of a listener on every address is named as IPv4.
  return sock::formatEndpoint(sock::unmapIpv4(endpoint));
}

std::string TcpConnection::localName() const {
  sock::Endpoint endpoint;
  const Use use(*this);
  if (!use || sock::localEndpoint(use.handle, endpoint) != 0) return {};
  return sock::formatEndpoint(sock::unmapIpv4(endpoint));
}

int TcpConnection::finishConnect(int timeoutMs) {
  const int ready = sock::waitConnected(socketHandle, timeoutMs);
  if (ready == 1) {
    error = sock::connectError(socketHandle);
  } else {
    error = ready == 0 ? sock::kTimedOut : sock::lastError();
  }
  return error;
}

bool TcpConnection::wouldBlock() const noexcept {
  return sock::isWouldBlock(lastError());
}

int TcpConnection::noteError() {
  error = sock::lastError();
  return error;
}

void TcpConnection::abandonOpen() {
  // Nothing was sent on this socket, so there is nothing to shut down.
  sock::closeSocket(socketHandle);
  socketHandle = sock::kInvalidSocket;
  releaseStart();
}

int TcpConnection::releaseStart() {
  if (startsHeld == 0) return 0;
  --startsHeld;
  return sock::cleanupLibrary();
}

bool TcpConnection::setNoDelay(bool on) {
  const Use use(*this);
  if (!use) return false;
  if (sock::setNoDelay(use.handle, on) == sock::kSocketError) {
    noteError();
    return false;
  }
  error = 0;
  return true;
}

int TcpConnection::send(std::string_view data) {
  int failure = 0;
  return sendOnce(data, failure);
}

int TcpConnection::sendOnce(std::string_view data, int& failure) {
  failure = 0;
  const Use use(*this);
  if (!use) return sock::kSocketError;
  const int sent = sock::sendBytes(use.handle, data.data(), data.size());
  if (sent != sock::kSocketError) {
    error = 0;
  } else if (failure = noteError();
             sock::isConnectionGone(failure) && !(sendShutDown && sock::isSendShutDown(failure))) {
    // After our own shutdownSend the refusal says nothing about the peer.
    closeFor(CloseReason::lost);
  }
  return sent;
}

std::size_t TcpConnection::sendAll(std::string_view data, int timeoutMs) {
  const Use use(*this);
  if (!use) return 0;
  error = 0;
  const Deadline deadline(timeoutMs);
  std::size_t accepted = 0;
  while (accepted < data.size() && isOpen()) {
    // The outcome of this thread's own send, whatever a receive on another thread
    // recorded since.
    int failure = 0;
    const int sent = sendOnce(data.substr(accepted), failure);
    if (sent > 0) {
      accepted += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent == sock::kSocketError && !sock::isWouldBlock(failure)) break;
    // The send buffer is full: wait for room. A wait that times out leaves
    // the would-block of the send before it as the outcome.
    if (deadline.passed()) break;
    const int ready = sock::waitWritable(use.handle, deadline.left());
    if (ready == sock::kSocketError) noteError();
    if (ready != 1) break;
  }
  return accepted;
}

std::size_t TcpConnection::receiveInto(char* buffer, std::size_t capacity, int& failure) {
  failure = 0;
  const Use use(*this);
  if (!use) return 0;
  const int received = sock::receiveBytes(use.handle, buffer, capacity);
  if (received > 0) {
    error = 0;
    return static_cast<std::size_t>(received);
  }
  if (received == 0) {
    const int ended = sock::endOfStreamError(use.handle);
    error = ended;
    closeFor(ended != 0 ? CloseReason::lost : CloseReason::peerShutdown);
  } else if (failure = noteError(); sock::isConnectionGone(failure)) {
    closeFor(CloseReason::lost);
  }
  return 0;
}

std::string TcpConnection::receive() {
  if (!isOpen()) return {};
#if defined(__cpp_lib_string_resize_and_overwrite)
  // recv writes straight into the spare string, unfilled; a large result is
  // handed over as it is, a small one copied out and the spare kept.
  std::string got = std::move(spareString());
  got.resize_and_overwrite(kReceiveLimit, [this](char* buffer, std::size_t) {
    int failure = 0;
    return receiveInto(buffer, kReceiveLimit, failure);
  });
  if (got.size() > kSmallReceive) return got;
  std::string small(got.data(), got.size());
  spareString() = std::move(got);
  return small;
#else
  char* const buffer = spareRoom();
  int failure = 0;
  return {buffer, receiveInto(buffer, kReceiveLimit, failure)};
#endif
}

std::size_t TcpConnection::receive(std::string& into) {
  if (!isOpen()) return 0;
  int failure = 0;
  return receiveAtMost(into, kReceiveLimit, failure);
}

bool TcpConnection::waitReadable(int timeoutMs) {
  return waitFor(false, timeoutMs);
}

bool TcpConnection::waitWritable(int timeoutMs) {
  return waitFor(true, timeoutMs);
}

bool TcpConnection::waitFor(bool writable, int timeoutMs) {
  const Use use(*this);
  if (!use) return false;
  const int ready = writable ? sock::waitWritable(use.handle, timeoutMs)
                             : sock::waitReadable(use.handle, timeoutMs);
  if (ready == sock::kSocketError) {
    noteError();
  } else {
    error = 0;
  }
  return ready == 1;
}

void TcpConnection::close() {
  const Use use(*this);
  if (!use) return;
  closeFor(CloseReason::local);
  error = 0;
}

void TcpConnection::closeFor(CloseReason why) {
  // Only the first of two threads that find the stream gone closes it.
  const sock::SocketHandle handle = socketHandle.exchange(sock::kInvalidSocket);
  if (handle == sock::kInvalidSocket) return;
  reason = why;
  sendShutDown = false;
  // The shutdown wakes a wait on the other thread at once; the number itself stays
  // allocated until the last call that holds it lets go, so no socket or file opened in
  // the meantime can take it under that call.
  sock::shutdownBoth(handle);
  doomed = handle;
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

bool TcpConnection::closeGracefully(int timeoutMs) {
  const Use use(*this);
  if (!use) return false;
  const Deadline deadline(timeoutMs);
  // Reads what has come and drops it: left unread, it would turn the close
  // into a reset. The last result tells what is next in the stream.
  const auto drain = [&] {
    char* const buffer = spareRoom();
    for (;;) {
      const int received = sock::receiveBytes(use.handle, buffer, kReceiveLimit);
      if (received <= 0 || deadline.passed()) return received;
    }
  };
  // An orderly end that is already here was sent before the peer could see
  // ours: the peer did not wait for what we sent, and may have dropped it.
  int received = drain();
  if (received > 0) {
    error = sock::kTimedOut;
    closeFor(CloseReason::local);
    return false;
  }
  if (received == 0) {
    error = sock::endOfStreamError(use.handle);
    closeFor(error != 0 ? CloseReason::lost : CloseReason::peerShutdown);
    return false;
  }
  if (!sock::isWouldBlock(noteError())) {
    closeFor(sock::isConnectionGone(error) ? CloseReason::lost : CloseReason::local);
    return false;
  }
  // Our end next: the peer sees it only after every byte sent before it.
  if (sock::shutdownSending(use.handle) == sock::kSocketError) {
    closeFor(sock::isConnectionGone(noteError()) ? CloseReason::lost : CloseReason::local);
    return false;
  }
  // Then the peer's end, which it sends once it has read ours.
  for (;;) {
    received = drain();
    if (received == 0) {
      error = sock::endOfStreamError(use.handle);
      closeFor(error != 0 ? CloseReason::lost : CloseReason::local);
      return error == 0;
    }
    if (received < 0 && !sock::isWouldBlock(noteError())) {
      closeFor(sock::isConnectionGone(error) ? CloseReason::lost : CloseReason::local);
      return false;
    }
    if (deadline.passed()) break;
    const int ready = sock::waitReadable(use.handle, deadline.left());
    if (ready == sock::kSocketError) {
      noteError();
      closeFor(CloseReason::local);
      return false;
    }
    if (ready == 0) break;
  }
  error = sock::kTimedOut;
  closeFor(CloseReason::local);
  return false;
}

bool TcpConnection::setDeadPeerTimeout(int timeoutMs) {
  const Use use(*this);
  if (!use) return false;
  if (sock::setDeadPeerTimeout(use.handle, timeoutMs) == sock::kSocketError) {
    noteError();
    return false;
  }
  error = 0;
  return true;
}

bool TcpConnection::shutdownSend() {
  const Use use(*this);
  if (!use) return false;
  if (sock::shutdownSending(use.handle) == sock::kSocketError) {
    if (sock::isConnectionGone(noteError())) closeFor(CloseReason::lost);
    return false;
  }
  sendShutDown = true;
  error = 0;
  return true;
}

std::size_t TcpConnection::receiveAtMost(std::string& into, std::size_t most, int& failure) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Room enough already: recv writes into it, and nothing is filled, moved or
  // grown.
  if (const std::size_t before = into.size(); into.capacity() - before >= most) {
    std::size_t received = 0;
    into.resize_and_overwrite(before + most, [&](char* buffer, std::size_t) {
      received = receiveInto(buffer + before, most, failure);
      return before + received;
    });
    return received;
  }
#endif
  // Otherwise exactly what came is appended, so that a small reply never
  // makes into hold room for kReceiveLimit.
  char* const buffer = spareRoom();
  const std::size_t received = receiveInto(buffer, most, failure);
  into.append(buffer, received);
  return received;
}

bool TcpConnection::awaitMore(int failure, int waitMs) {
  const Use use(*this);
  if (!use) return false;
  if (sock::isInterrupted(failure)) return true;
  if (!sock::isWouldBlock(failure)) return false;
  const int ready = waitMs == 0 ? 0 : sock::waitReadable(use.handle, waitMs);
  if (ready == sock::kSocketError) {
    noteError();
    return false;
  }
  if (ready == 0) {
    error = sock::kTimedOut;
    return false;
  }
  return true;
}

std::size_t TcpConnection::receiveExactly(std::string& into, std::size_t count, int timeoutMs) {
  if (!isOpen()) return 0;
  error = 0;
  const Deadline deadline(timeoutMs);
  std::size_t appended = 0;
  while (appended < count) {
    // Never more than is still wanted: what follows belongs to the next read.
    // Those bytes are wanted whole, so the room for them is made in into
    // itself (growing as a string grows) and recv writes there directly.
    const std::size_t want = std::min(count - appended, kReceiveLimit);
    into.reserve(into.size() + want);
    int failure = 0;
    const std::size_t received = receiveAtMost(into, want, failure);
    appended += received;
    if (received == 0 && !awaitMore(failure, deadline.left())) break;
  }
  return appended;
}

std::size_t TcpConnection::receiveUntil(std::string& into, std::string_view delimiter,
                                        std::size_t maxBytes, int timeoutMs) {
  if (delimiter.empty()) {
    if (isOpen()) error = sock::kInvalidArgument;
    return std::string::npos;
  }
  std::size_t found = into.find(delimiter);
  if (found != std::string::npos) {
    if (isOpen()) error = 0;
    return found + delimiter.size();
  }
  if (!isOpen()) return std::string::npos;
  error = 0;
  const Deadline deadline(timeoutMs);
  std::size_t appended = 0;
  for (;;) {
    if (appended == maxBytes) {
      error = sock::kMessageTooLong;
      return std::string::npos;
    }
    const std::size_t before = into.size();
    int failure = 0;
    const std::size_t received =
        receiveAtMost(into, std::min(maxBytes - appended, kReceiveLimit), failure);
    if (received > 0) {
      appended += received;
      // Only the new bytes and the delimiter's length before them can hold
      // a first occurrence: the rest was searched already.
      const std::size_t from = before - std::min(before, delimiter.size() - 1);
      found = into.find(delimiter, from);
      if (found != std::string::npos) return found + delimiter.size();
    } else if (!awaitMore(failure, deadline.left())) {
      return std::string::npos;
    }
  }
}

int TcpConnection::cleanup() {
  close();
  if (startsHeld == 0) return 0;
  const int result = releaseStart();
  error = result == 0 ? 0 : sock::lastError();
  return result;
}

}  // namespace wirekit
