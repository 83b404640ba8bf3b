// TcpConnection against the bare socket calls it wraps, each pair over real
// loopback connections in one run: receive on an idle connection, a bulk
// transfer through receive, a 1 GiB download that waits between receives
// (through either receive), and a 64 KiB send; and a header-then-body request
// with TCP_NODELAY on (the default) and off. Compare the pairs as ratios.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "net/socket_layer.h"
#include "net/tcp_connection.h"
#include "net/test_support/loopback_peer.h"

namespace {

using wirekit::TcpConnection;
using wirekit::loopback::Listener;
using wirekit::loopback::Socket;
namespace sock = wirekit::sock;

constexpr std::size_t kBulkBytes = std::size_t{256} << 20;    // per iteration
constexpr std::size_t kDownloadBytes = std::size_t{1} << 30;  // per iteration
constexpr std::size_t kSendBytes = std::size_t{64} << 10;

// The test side of a benchmark: the socket library, a listener, and the server
// end of whichever client connected to it.
struct Loopback {
  wirekit::loopback::LibraryGuard library;
  Listener listener;
};

// A bare twin of TcpConnection's socket: connected the same way (TCP_NODELAY
// included), then non-blocking.
Socket bareConnect(std::uint16_t port) {
  Socket client(sock::openTcpSocket());
  if (client.valid()) sock::setNoDelay(client.get(), true);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  sock::parseIpv4("127.0.0.1", address.sin_addr);
  address.sin_port = sock::toNetworkOrder(port);
  if (!client.valid() || sock::connectTo(client.get(), address) != 0) return {};
  sock::setNonBlocking(client.get(), true);
  return client;
}

bool openConnection(TcpConnection& connection, std::uint16_t port) {
  return connection.startup() == 0 && connection.open("127.0.0.1", port);
}

// --- receive with nothing pending

void BM_IdleReceive_Connection(benchmark::State& state) {
  Loopback net;
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  const Socket server = net.listener.accept();
  for (auto _ : state) {
    std::string got = connection.receive();
    benchmark::DoNotOptimize(got);
  }
  if (!connection.isOpen()) state.SkipWithError("connection closed");
  connection.cleanup();
}
BENCHMARK(BM_IdleReceive_Connection);

void BM_IdleReceive_BareRecv(benchmark::State& state) {
  Loopback net;
  const Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const Socket server = net.listener.accept();
  const auto buffer = std::make_unique_for_overwrite<char[]>(TcpConnection::kReceiveLimit);
  for (auto _ : state) {
    int got = sock::receiveBytes(client.get(), buffer.get(), TcpConnection::kReceiveLimit);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_IdleReceive_BareRecv);

// --- bulk transfer: the peer sends kBulkBytes for every byte it is sent

void bulkSender(const Listener& listener, std::size_t bytes = kBulkBytes) {
  const Socket server = listener.accept();
  const std::string block(std::size_t{1} << 20, 'b');
  char request = 0;
  while (sock::receiveBytes(server.get(), &request, 1) == 1) {
    for (std::size_t sent = 0; sent < bytes; sent += block.size()) {
      if (!wirekit::loopback::sendAll(server.get(), block)) return;
    }
  }
}

void BM_Bulk_Connection(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  for (auto _ : state) {
    connection.send("g");
    std::size_t total = 0;
    while (total < kBulkBytes && connection.isOpen()) total += connection.receive().size();
    if (total != kBulkBytes) return state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBulkBytes));
  connection.cleanup();
}
BENCHMARK(BM_Bulk_Connection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare client of the bulk and download cases: asks the peer for bytes,
// then takes them with plain recv calls, each after a poll if pollFirst.
void bareDownload(benchmark::State& state, std::size_t bytes, bool pollFirst) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, bytes); });
  Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const auto buffer = std::make_unique_for_overwrite<char[]>(TcpConnection::kReceiveLimit);
  for (auto _ : state) {
    sock::sendBytes(client.get(), "g", 1);
    std::size_t total = 0;
    while (total < bytes) {
      if (pollFirst && sock::waitReadable(client.get(), -1) != 1) {
        return state.SkipWithError("poll");
      }
      const int got = sock::receiveBytes(client.get(), buffer.get(), TcpConnection::kReceiveLimit);
      if (got > 0) {
        total += static_cast<std::size_t>(got);
      } else if (got == 0 || !sock::isWouldBlock(sock::lastError())) {
        return state.SkipWithError("connection lost");
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  client.reset();
}

void BM_Bulk_BareRecv(benchmark::State& state) {
  bareDownload(state, kBulkBytes, false);
}
BENCHMARK(BM_Bulk_BareRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- a 1 GiB download by a client that never spins: a wait for bytes before
// --- each receive. Wall time is the download's; the CPU column is the
// --- client's (main) thread alone, the sending peer being another thread.

void BM_Download1G_Connection(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, kDownloadBytes); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  for (auto _ : state) {
    connection.sendAll("g", -1);
    std::size_t total = 0;
    while (total < kDownloadBytes && connection.waitReadable(-1)) {
      total += connection.receive().size();
    }
    if (total != kDownloadBytes) return state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  connection.cleanup();
}
BENCHMARK(BM_Download1G_Connection)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same download into one buffer that the client keeps, as a framing
// client would: each receive appends, and the bytes taken are dropped.
void BM_Download1G_AppendingReceive(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, kDownloadBytes); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  std::string buffer;
  for (auto _ : state) {
    connection.sendAll("g", -1);
    std::size_t total = 0;
    while (total < kDownloadBytes && connection.waitReadable(-1)) {
      total += connection.receive(buffer);
      buffer.clear();
    }
    if (total != kDownloadBytes) return state.SkipWithError("short transfer");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kDownloadBytes));
  connection.cleanup();
}
BENCHMARK(BM_Download1G_AppendingReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Download1G_BarePollRecv(benchmark::State& state) {
  bareDownload(state, kDownloadBytes, true);
}
BENCHMARK(BM_Download1G_BarePollRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- one 64 KiB send into an empty send buffer: after each timed send the
// --- clock stops until the peer has drained everything, so no send is refused
// --- for want of room and each measures the call itself.

class Drain {
 public:
  explicit Drain(const Listener& listener)
      : thread([this, &listener] {
          const Socket server = listener.accept();
          const auto buffer = std::make_unique_for_overwrite<char[]>(kChunk);
          for (;;) {
            const int got = sock::receiveBytes(server.get(), buffer.get(), kChunk);
            if (got <= 0) return;
            received.fetch_add(static_cast<std::size_t>(got), std::memory_order_release);
          }
        }) {}

  void waitFor(std::size_t total) const {
    while (received.load(std::memory_order_acquire) < total) std::this_thread::yield();
  }

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  std::atomic<std::size_t> received{0};
  wirekit::loopback::PeerThread thread;
};

template <typename Send>
void sendLoop(benchmark::State& state, const Drain& drain, Send send) {
  std::size_t accepted = 0;
  std::int64_t refused = 0;
  for (auto _ : state) {
    const int sent = send();
    state.PauseTiming();
    if (sent > 0) {
      accepted += static_cast<std::size_t>(sent);
    } else {
      ++refused;
    }
    drain.waitFor(accepted);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(accepted));
  state.counters["refused"] = static_cast<double>(refused);
}

void BM_Send64K_Connection(benchmark::State& state) {
  Loopback net;
  const Drain drain(net.listener);
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  const std::string block(kSendBytes, 's');
  sendLoop(state, drain, [&] { return connection.send(block); });
  connection.cleanup();
}
BENCHMARK(BM_Send64K_Connection);

void BM_Send64K_BareSend(benchmark::State& state) {
  Loopback net;
  const Drain drain(net.listener);
  Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const std::string block(kSendBytes, 's');
  sendLoop(state, drain, [&] { return sock::sendBytes(client.get(), block.data(), block.size()); });
  sock::shutdownBoth(client.get());
  client.reset();
}
BENCHMARK(BM_Send64K_BareSend);

// --- a request sent as a 4-byte header and a 100-byte body in two sendAll
// --- calls, answered by one byte: the round trip, with TCP_NODELAY on (the
// --- default) and off, where the body waits for the peer's delayed
// --- acknowledgement of the header.

void headerThenBody(benchmark::State& state, bool noDelay) {
  constexpr std::size_t kRequest = 104;
  Loopback net;
  std::atomic<bool> done{false};
  wirekit::loopback::PeerThread peer([&] {
    const Socket server = net.listener.accept();
    while (!done.load()) {
      if (wirekit::loopback::receiveUpTo(server.get(), kRequest).size() != kRequest) return;
      if (!wirekit::loopback::sendAll(server.get(), "r")) return;
    }
  });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port()) || !connection.setNoDelay(noDelay)) {
    done = true;
    return state.SkipWithError("open");
  }
  const std::string header(4, 'h');
  const std::string body(kRequest - header.size(), 'b');
  std::string reply;
  for (auto _ : state) {
    connection.sendAll(header, 5000);
    connection.sendAll(body, 5000);
    reply.clear();
    while (reply.empty() && connection.waitReadable(5000)) connection.receive(reply);
    if (reply != "r") {
      done = true;
      return state.SkipWithError("no reply");
    }
  }
  done = true;
  connection.cleanup();
}

void BM_HeaderThenBody_NoDelay(benchmark::State& state) {
  headerThenBody(state, true);
}
BENCHMARK(BM_HeaderThenBody_NoDelay)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HeaderThenBody_Coalescing(benchmark::State& state) {
  headerThenBody(state, false);
}
BENCHMARK(BM_HeaderThenBody_Coalescing)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
