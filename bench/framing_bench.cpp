// Framed reads and the wait over many connections, each beside the loop a
// user would write without them, over real loopback connections in one run:
// a request/response loop whose reply is a four-digit length field (a
// Packet's writeInt4) and a body, read with receiveExactly against a loop over
// receive(into); and waitAnyReadable over 1,000 connections, one of them
// ready, against a bare poll over the same sockets. Compare the pairs' CPU
// columns (the client's thread) as ratios.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/wait_any.h"
#include "wirekit/packet/packet.h"

namespace {

using wirekit::Packet;
using wirekit::TcpConnection;
namespace loopback = wirekit::loopback;
using wirekit::loopback::Listener;
using wirekit::loopback::Socket;

constexpr std::size_t kLengthField = 4;
constexpr std::uint32_t kMaxBody = 1U << 20;

// The server: for each request byte, one reply of a length field and a body
// of bodyBytes, in one write.
void frameServer(const Listener& listener, std::size_t bodyBytes) {
  const Socket server = listener.accept();
  Packet reply;
  reply.writeInt4(static_cast<std::uint32_t>(bodyBytes));
  reply.buffer.append(bodyBytes, 'r');
  char request = 0;
  while (loopback::receiveBytes(server.get(), &request, 1) == 1) {
    if (!wirekit::loopback::sendAll(server.get(), reply.buffer)) return;
  }
}

std::uint32_t bodyLength(const std::string& bytes) {
  Packet head(bytes.substr(0, kLengthField));
  return head.readInt4();
}

// The body of both loops: open, serve, and time request after request.
template <typename ReadReply>
void framedLoop(benchmark::State& state, ReadReply readReply) {
  const auto bodyBytes = static_cast<std::size_t>(state.range(0));
  wirekit::loopback::LibraryGuard library;
  Listener listener;
  wirekit::loopback::PeerThread peer([&] { frameServer(listener, bodyBytes); });
  TcpConnection connection;
  if (connection.startup() != 0 || !connection.open("127.0.0.1", listener.port())) {
    return state.SkipWithError("open");
  }
  std::string buffer;
  for (auto _ : state) {
    if (connection.send("q") != 1) return state.SkipWithError("send");
    if (readReply(connection, buffer) != bodyBytes) return state.SkipWithError("short reply");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bodyBytes));
  connection.cleanup();
}

void BM_Framed_ReceiveExactly(benchmark::State& state) {
  framedLoop(state, [](TcpConnection& connection, std::string& buffer) -> std::size_t {
    buffer.clear();
    if (connection.receiveExactly(buffer, kLengthField, -1) != kLengthField) return 0;
    const std::uint32_t length = bodyLength(buffer);
    if (length > kMaxBody) return 0;
    buffer.clear();
    return connection.receiveExactly(buffer, length, -1);
  });
}
BENCHMARK(BM_Framed_ReceiveExactly)->Arg(64)->Arg(16 << 10);

// What a client writes today: receive into one buffer until the frame is
// whole, waiting whenever nothing came.
void BM_Framed_ReceiveLoop(benchmark::State& state) {
  framedLoop(state, [](TcpConnection& connection, std::string& buffer) -> std::size_t {
    const auto fill = [&](std::size_t wanted) {
      while (buffer.size() < wanted) {
        if (connection.receive(buffer) == 0 &&
            (!connection.isOpen() || !connection.waitReadable(-1))) {
          return false;
        }
      }
      return true;
    };
    buffer.clear();
    if (!fill(kLengthField)) return 0;
    const std::uint32_t length = bodyLength(buffer);
    if (length > kMaxBody || !fill(kLengthField + length)) return 0;
    return buffer.size() - kLengthField;
  });
}
BENCHMARK(BM_Framed_ReceiveLoop)->Arg(64)->Arg(16 << 10);

// --- 1,000 idle connections, one of which has a byte waiting that nobody reads.

constexpr std::size_t kConnections = 1000;
constexpr std::size_t kReadyOne = 500;

struct ManyConnections {
  ManyConnections() {
    if (!wirekit::loopback::raiseDescriptorLimit(2 * kConnections + 64)) return;
    for (std::size_t i = 0; i < kConnections; ++i) {
      auto connection = std::make_unique<TcpConnection>();
      if (connection->startup() != 0 || !connection->open("127.0.0.1", listener.port())) return;
      Socket peer = listener.accept();
      if (!peer.valid()) return;
      pointers.push_back(connection.get());
      connections.push_back(std::move(connection));
      peers.push_back(std::move(peer));
    }
    if (!wirekit::loopback::sendAll(peers[kReadyOne].get(), "!")) return;
    complete = pointers[kReadyOne]->waitReadable(wirekit::loopback::kPeerWaitMs);
  }
  ~ManyConnections() {
    for (auto& connection : connections) connection->cleanup();
  }
  ManyConnections(const ManyConnections&) = delete;
  ManyConnections& operator=(const ManyConnections&) = delete;

  wirekit::loopback::LibraryGuard library;
  Listener listener{true, 1024};
  std::vector<std::unique_ptr<TcpConnection>> connections;
  std::vector<TcpConnection*> pointers;
  std::vector<Socket> peers;
  bool complete = false;
};

void BM_WaitAny1000_WaitAnyReadable(benchmark::State& state) {
  ManyConnections many;
  if (!many.complete) return state.SkipWithError("could not open the connections");
  for (auto _ : state) {
    const std::vector<std::size_t> ready = wirekit::waitAnyReadable(many.pointers, -1);
    if (ready.size() != 1) return state.SkipWithError("not one ready");
    benchmark::DoNotOptimize(ready.data());
  }
}
BENCHMARK(BM_WaitAny1000_WaitAnyReadable);

// A user's own poll: the array made once, the ready ones collected each time.
void BM_WaitAny1000_BarePoll(benchmark::State& state) {
  ManyConnections many;
  if (!many.complete) return state.SkipWithError("could not open the connections");
  std::vector<pollfd> entries;
  for (const TcpConnection* connection : many.pointers) {
    entries.push_back({connection->socketHandle, POLLIN, 0});
  }
  std::vector<std::size_t> ready;
  for (auto _ : state) {
    ready.clear();
    if (::poll(entries.data(), entries.size(), -1) <= 0) return state.SkipWithError("poll");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if ((entries[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ready.push_back(i);
    }
    if (ready.size() != 1) return state.SkipWithError("not one ready");
    benchmark::DoNotOptimize(ready.data());
  }
}
BENCHMARK(BM_WaitAny1000_BarePoll);

}  // namespace

BENCHMARK_MAIN();
