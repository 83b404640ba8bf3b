// Test support: a listening socket on 127.0.0.1 and blocking helpers for the
// peer end of a connection, over peer_socket.h. Every wait is bounded
// (kPeerWaitMs), so a test that fails early never leaves its peer thread stuck.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "net/test_support/peer_socket.h"

namespace wirekit::loopback {

inline constexpr int kPeerWaitMs = 5000;

// Starts the socket library for the test's own sockets and releases it again.
class LibraryGuard {
 public:
  LibraryGuard() : startupResult(startLibrary(record)) {}
  ~LibraryGuard() {
    if (startupResult == 0) stopLibrary();
  }
  LibraryGuard(const LibraryGuard&) = delete;
  LibraryGuard& operator=(const LibraryGuard&) = delete;
  [[nodiscard]] int result() const { return startupResult; }

 private:
  sock::StartupRecord record{};
  int startupResult;
};

// Owns one socket handle and closes it.
class Socket {
 public:
  Socket() = default;
  explicit Socket(sock::SocketHandle owned) : handle(owned) {}
  Socket(Socket&& other) noexcept : handle(std::exchange(other.handle, sock::kInvalidSocket)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(handle, other.handle);
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { reset(); }

  [[nodiscard]] sock::SocketHandle get() const { return handle; }
  [[nodiscard]] bool valid() const { return handle != sock::kInvalidSocket; }
  void reset() {
    if (valid()) closeSocket(std::exchange(handle, sock::kInvalidSocket));
  }

 private:
  sock::SocketHandle handle = sock::kInvalidSocket;
};

// A socket bound to 127.0.0.1 on a port the system picked. listen=false keeps
// it bound but not listening, which reserves a port that refuses connections.
class Listener {
 public:
  explicit Listener(bool listen = true, int backlog = 128) : listening(openSocket()) {
    if (!listening.valid() || bindLoopback(listening.get(), 0) != 0) return;
    if (listen && listenOn(listening.get(), backlog) != 0) return;
    boundPort = localPort(listening.get());
  }

  // 0 if the socket could not be set up.
  [[nodiscard]] std::uint16_t port() const { return boundPort; }
  [[nodiscard]] sock::SocketHandle get() const { return listening.get(); }
  [[nodiscard]] bool hasPendingConnection(int timeoutMs = 0) const {
    return waitReadable(listening.get(), timeoutMs) == 1;
  }
  // The next connection, or an invalid Socket if none came within kPeerWaitMs.
  [[nodiscard]] Socket accept() const {
    if (!hasPendingConnection(kPeerWaitMs)) return {};
    return Socket(acceptConnection(listening.get()));
  }

 private:
  Socket listening;
  std::uint16_t boundPort = 0;
};

// A thread for the peer's side that joins when it goes out of scope. (Not
// std::jthread: GCC 12 warns falsely about its stop state under sanitizers.)
class PeerThread {
 public:
  explicit PeerThread(std::function<void()> body) : thread(std::move(body)) {}
  ~PeerThread() { join(); }
  PeerThread(const PeerThread&) = delete;
  PeerThread& operator=(const PeerThread&) = delete;
  void join() {
    if (thread.joinable()) thread.join();
  }

 private:
  std::thread thread;
};

// Sends all of data over a blocking socket; false if a send fails.
inline bool sendAll(sock::SocketHandle handle, std::string_view data) {
  while (!data.empty()) {
    const int sent = sendBytes(handle, data.data(), data.size());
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
  while (got.size() < count && waitReadable(handle, kPeerWaitMs) == 1) {
    const std::size_t want = std::min(sizeof chunk, count - got.size());
    const int n = receiveBytes(handle, chunk, want);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Calls poll until it returns true or limit has passed; whether it did. For
// waiting on an event (bytes arriving), never for timing.
template <typename Poll>
bool pollUntil(Poll poll,
               std::chrono::milliseconds limit = std::chrono::milliseconds(kPeerWaitMs)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!poll()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace wirekit::loopback
