// ConnectionSet: many connections watched for receive, the set kept between
// waits, for a client that holds hundreds or thousands of connections.
//
// Calling order: add each open connection with a key of the caller's choice,
// then wait in a loop and receive on the connections whose keys it returns;
// remove a connection before closing, moving or destroying it. A connection
// that closes by itself (a receive that met the peer's end or an error) is
// never reported again, and remove of it still works.
//
// Cost of a wait: on Linux one epoll_wait over a set the kernel keeps, so the
// work grows with the connections ready, not with those watched; add and
// remove are one system call each. On Windows one WSAPoll over an array kept
// between waits: nothing is rebuilt for it, but the system looks at every
// watched connection on each wait, so the work grows with the set, as
// waitAnyReadable's does.
//
// Readiness is level-triggered: a ready connection left unread is reported
// again by the next wait. timeoutMs: negative waits without limit, 0 only
// looks. Failures leave lastError() (and errorCode()) saying why: the
// system's code, or sock::kInvalidArgument for a connection without a socket,
// one added twice, one removed that was not added, or a maxReady of 0; every
// call that succeeds sets it to 0. One thread uses a set at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>

#include "wirekit/net/tcp_connection.h"

namespace wirekit {

class WIREKIT_NET_EXPORT ConnectionSet {
 public:
  ConnectionSet();
  ~ConnectionSet();
  ConnectionSet(const ConnectionSet&) = delete;
  ConnectionSet& operator=(const ConnectionSet&) = delete;
  // The connections and the system's set move along; the moved-from set is
  // empty, as if newly made. Assigning onto a set lets go of what it watched.
  ConnectionSet(ConnectionSet&& other) noexcept;
  ConnectionSet& operator=(ConnectionSet&& other) noexcept;

  // Watches connection (which must hold a socket) for receive; key comes back from wait.
  [[nodiscard]] bool add(TcpConnection& connection, std::uint64_t key);
  // Stops watching it; call before closing, moving or destroying the connection.
  bool remove(TcpConnection& connection);
  // Waits up to timeoutMs until a watched connection has something for receive (bytes, the
  // peer's end, an error that ends it); the keys of the ready ones, at most maxReady, valid
  // until the next wait; empty when the time passed. With none added a negative time returns
  // at once, as nothing could end it; closed ones not yet removed still count as added.
  [[nodiscard]] std::span<const std::uint64_t> wait(int timeoutMs, std::size_t maxReady);
  // The connections added and not removed, closed ones included.
  [[nodiscard]] std::size_t size() const noexcept;
  [[nodiscard]] int lastError() const noexcept { return error; }
  [[nodiscard]] std::error_code errorCode() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state;
  int error = 0;
};

}  // namespace wirekit
