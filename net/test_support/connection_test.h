// Test support: the fixture of the connection's tests, a TcpConnection and a
// listener on 127.0.0.1 whose accepted end a helper thread drives, with the
// helpers that several of the test files use.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit::loopback {

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes 0..250 over and over, so zero bytes turn up every 251.
inline std::string patternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

// A wait that spins would use about as much processor time as it takes; a real
// one next to nothing. Generous, since the peer thread and the system's own
// threads count too.
inline constexpr double kIdleCpuShare = 0.25;

// A connection opened to a listener on 127.0.0.1, and the listener's accepted end, which the
// test drives itself.
class OpenConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_NE(listener.port(), 0);
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
    peer = listener.accept();
    ASSERT_TRUE(peer.valid());
  }
  void TearDown() override { connection.cleanup(); }

  // What the peer sends from here to its end, as receive delivers it.
  std::string restUntilEnd() {
    std::string rest;
    while (connection.isOpen() && connection.waitReadable(kPeerWaitMs)) {
      connection.receive(rest);
    }
    return rest;
  }

  LibraryGuard library;
  Listener listener;
  TcpConnection connection;
  Socket peer;
};

class TcpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_NE(listener.port(), 0);
  }

  void TearDown() override {
    if (connection.isOpen()) connection.cleanup();
  }

  // startup and open against the listener.
  void connect() {
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
    ASSERT_TRUE(connection.isOpen());
    connectReturned.store(true);
  }

  // For a peer thread that resets: waits until connect() has returned, since
  // a connect whose reset comes before open has looked fails as reset.
  void waitUntilOpened() const {
    pollUntil([&] { return connectReturned.load(); });
  }

  // Polls receive until the connection's peer has nothing more to give or
  // count bytes came; every chunk goes to chunks.
  std::string receiveAtLeast(std::size_t count, std::vector<std::size_t>* chunks = nullptr) {
    std::string got;
    pollUntil([&] {
      const std::string chunk = connection.receive();
      if (!chunk.empty() && chunks != nullptr) chunks->push_back(chunk.size());
      got += chunk;
      return got.size() >= count || !connection.isOpen();
    });
    return got;
  }

  // Waits for the next receive to have something to report: bytes, shutdown or reset.
  [[nodiscard]] bool waitForPeer() { return connection.waitReadable(kPeerWaitMs); }

  // What a client that never spins does: waitReadable between receives until
  // the connection ends (or a wait of kPeerWaitMs goes by with nothing).
  std::string receiveUntilClosed(int* receives = nullptr) {
    std::string got;
    while (connection.isOpen() && connection.waitReadable(kPeerWaitMs)) {
      got += connection.receive();
      if (receives != nullptr) ++*receives;
    }
    return got;
  }

  LibraryGuard library;
  Listener listener;
  TcpConnection connection;
  std::atomic<bool> connectReturned{false};  // connect() returned
};

}  // namespace wirekit::loopback
