// Test support: a listening socket on 127.0.0.1 and blocking helpers for the
// peer end of a connection, all through the socket layer. Every wait is bounded
// (kPeerWaitMs), so a test that fails early never leaves its peer thread stuck.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "net/socket_layer.h"

namespace wirekit::loopback {

inline constexpr int kPeerWaitMs = 5000;

// Starts the socket library for the test's own sockets and releases it again.
class LibraryGuard {
 public:
  LibraryGuard() : result_(sock::startupLibrary(0x0202, record_)) {}
  ~LibraryGuard() {
    if (result_ == 0) sock::cleanupLibrary();
  }
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;
  int result() const { return result_; }

 private:
  sock::StartupRecord record_{};
  int result_;
};

// Owns one socket handle and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(sock::SocketHandle handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(std::exchange(other.handle_, sock::kInvalidSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  sock::SocketHandle get() const { return handle_; }
  bool valid() const { return handle_ != sock::kInvalidSocket; }
  void reset() {
    if (valid()) sock::closeSocket(std::exchange(handle_, sock::kInvalidSocket));
  }

 private:
  sock::SocketHandle handle_ = sock::kInvalidSocket;
};

// A socket bound to 127.0.0.1 on a port the system picked. listen=false keeps
// it bound but not listening, which reserves a port that refuses connections.
class Listener {
 public:
  explicit Listener(bool listen = true) : socket_(sock::openTcpSocket()) {
    if (!socket_.valid() || sock::bindLoopback(socket_.get(), 0) != 0) return;
    if (listen && sock::listenOn(socket_.get(), 128) != 0) return;
    port_ = sock::localPort(socket_.get());
  }

  // 0 if the socket could not be set up.
  std::uint16_t port() const { return port_; }
  sock::SocketHandle get() const { return socket_.get(); }
  bool hasPendingConnection(int timeoutMs = 0) const {
    return sock::waitReadable(socket_.get(), timeoutMs) == 1;
  }
  // The next connection, or an invalid Socket if none came within kPeerWaitMs.
  Socket accept() const {
    if (!hasPendingConnection(kPeerWaitMs)) return {};
    return Socket(sock::acceptConnection(socket_.get()));
  }

 private:
  Socket socket_;
  std::uint16_t port_ = 0;
};

// Sends all of data over a blocking socket; false if a send fails.
inline bool sendAll(sock::SocketHandle handle, std::string_view data) {
  while (!data.empty()) {
    const int sent = sock::sendBytes(handle, data.data(), data.size());
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads from a blocking socket until count bytes came, the peer shut down, an
// error, or kPeerWaitMs without anything arriving; returns what came.
inline std::string receiveUpTo(sock::SocketHandle handle, std::size_t count) {
  std::string got;
  char chunk[16384];
  while (got.size() < count && sock::waitReadable(handle, kPeerWaitMs) == 1) {
    const std::size_t want = std::min(sizeof chunk, count - got.size());
    const int n = sock::receiveBytes(handle, chunk, want);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Calls poll until it returns true or limit has passed; whether it did. For
// waiting on an event (bytes arriving), never for timing.
template <typename Poll>
bool pollUntil(Poll poll, std::chrono::milliseconds limit = std::chrono::milliseconds(kPeerWaitMs)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!poll()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace wirekit::loopback
