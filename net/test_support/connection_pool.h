// Connections to one loopback listener, each with its accepted peer end: the many
// connections that the waits over several of them are tested with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit::loopback {

class ConnectionPool {
 public:
  // Opens up to count connections; size() says how many stood (fewer when one failed).
  explicit ConnectionPool(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto connection = std::make_unique<TcpConnection>();
      if (connection->startup() != 0 || !connection->open("127.0.0.1", listener.port())) return;
      Socket peer = listener.accept();
      if (!peer.valid()) return;
      connections.push_back(std::move(connection));
      peers.push_back(std::move(peer));
    }
  }
  ~ConnectionPool() {
    for (auto& connection : connections) connection->cleanup();
  }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  [[nodiscard]] std::size_t size() const { return connections.size(); }
  TcpConnection& operator[](std::size_t i) { return *connections[i]; }
  Socket& peer(std::size_t i) { return peers[i]; }
  [[nodiscard]] std::vector<TcpConnection*> pointers() const {
    std::vector<TcpConnection*> all;
    for (const auto& connection : connections) all.push_back(connection.get());
    return all;
  }
  [[nodiscard]] std::uint16_t port() const { return listener.port(); }
  [[nodiscard]] Socket accept() const { return listener.accept(); }

 private:
  Listener listener{true, 1024};
  std::vector<std::unique_ptr<TcpConnection>> connections;
  std::vector<Socket> peers;
};

}  // namespace wirekit::loopback
