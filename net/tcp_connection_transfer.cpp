// TcpConnection: sending, and receiving into the thread's spare string or the
// caller's. Compiled as C++23 where the compiler has it: resize_and_overwrite
// lets recv write into a string that was never filled first. The C++20 build
// of the same code (WIREKIT_NET_CXX23=OFF) fills the spare string once.
#include <utility>
#include <version>

#include "net/deadline.h"
#include "net/socket_layer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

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

}  // namespace

char* TcpConnection::spareRoom() {
  std::string& spare = spareString();
  if (spare.size() < kReceiveLimit) {
#if defined(__cpp_lib_string_resize_and_overwrite)
    spare.resize_and_overwrite(kReceiveLimit, [](char*, std::size_t n) { return n; });
#else
    spare.resize(kReceiveLimit);
#endif
  }
  return spare.data();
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
    return sent;
  }
  failure = noteError();
  // After our own shutdownSend the refusal says nothing about the peer.
  if (!(sendShutDown && sock::isSendShutDown(failure))) endIfGone(failure);
  return sent;
}

std::size_t TcpConnection::sendAll(std::string_view data, int timeoutMs) {
  const Use use(*this);
  if (!use) return 0;
  error = 0;
  const detail::Deadline deadline(timeoutMs);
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
    endOfStream(use.handle, CloseReason::peerShutdown);
  } else {
    failure = noteError();
    endIfGone(failure);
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

}  // namespace wirekit
