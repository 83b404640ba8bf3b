// TcpConnection against the bare socket calls it wraps, each pair over real
// loopback connections in one run: receive on an idle connection (both
// receives), a bulk transfer through receive over several heap layouts, a
// 1 GiB download that waits between receives (through either receive), a
// 100-byte request and reply through either receive, and a 64 KiB send; and a
// header-then-body request with TCP_NODELAY on (the default) and off. Compare
// each case with its Bare twin as a ratio; the CPU column is the client's
// (main) thread alone, the peer being another thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "net/test_support/loopback_peer.h"
#include "wirekit/net/tcp_connection.h"

namespace {

using wirekit::TcpConnection;
namespace loopback = wirekit::loopback;
using wirekit::loopback::Listener;
using wirekit::loopback::Socket;

constexpr std::size_t kBulkBytes = std::size_t{64} << 20;     // per iteration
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
  Socket client(loopback::openSocket());
  if (client.valid()) loopback::setNoDelay(client.get());
  if (!client.valid() || loopback::connectLoopback(client.get(), port) != 0) return {};
  loopback::setNonBlocking(client.get());
  return client;
}

bool openConnection(TcpConnection& connection, std::uint16_t port) {
  return connection.startup() == 0 && connection.open("127.0.0.1", port);
}

void setBytes(benchmark::State& state, std::size_t perIteration) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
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

void BM_IdleReceive_Appending(benchmark::State& state) {
  Loopback net;
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  const Socket server = net.listener.accept();
  std::string buffer;
  for (auto _ : state) {
    std::size_t got = connection.receive(buffer);
    benchmark::DoNotOptimize(got);
  }
  if (!connection.isOpen()) state.SkipWithError("connection closed");
  connection.cleanup();
}
BENCHMARK(BM_IdleReceive_Appending);

void BM_IdleReceive_BareRecv(benchmark::State& state) {
  Loopback net;
  const Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const Socket server = net.listener.accept();
  const auto buffer = std::make_unique_for_overwrite<char[]>(TcpConnection::kReceiveLimit);
  for (auto _ : state) {
    int got = loopback::receiveBytes(client.get(), buffer.get(), TcpConnection::kReceiveLimit);
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_IdleReceive_BareRecv);

// --- bulk transfer: the peer sends kBulkBytes for every byte it is sent, and
// --- the client waits for bytes before each receive. Each layout keeps an
// --- allocation of that many bytes from before open, which moves where the
// --- heap puts what receive allocates: a copy of a large result could then
// --- meet glibc's slow distances between source and destination, so the
// --- figure to compare is the worst layout's against the bare loop.

void bulkSender(const Listener& listener, std::size_t bytes = kBulkBytes) {
  const Socket server = listener.accept();
  const std::string block(std::size_t{1} << 20, 'b');
  char request = 0;
  while (loopback::receiveBytes(server.get(), &request, 1) == 1) {
    for (std::size_t sent = 0; sent < bytes; sent += block.size()) {
      if (!wirekit::loopback::sendAll(server.get(), block)) return;
    }
  }
}

void BM_BulkLayout_Connection(benchmark::State& state) {
  const auto kept =
      std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(state.range(0)));
  benchmark::DoNotOptimize(kept.get());
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  for (auto _ : state) {
    if (connection.send("g") != 1) return state.SkipWithError("send");
    std::size_t total = 0;
    while (total < kBulkBytes && connection.waitReadable(-1)) total += connection.receive().size();
    if (total != kBulkBytes) return state.SkipWithError("short transfer");
  }
  setBytes(state, kBulkBytes);
  connection.cleanup();
}
BENCHMARK(BM_BulkLayout_Connection)
    ->ArgName("kept")
    ->Arg(0)
    ->Arg(16)
    ->Arg(32)
    ->Arg(48)
    ->Arg(64)
    ->Arg(512)
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(3072)
    ->Arg(4080)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bare client of the bulk and download cases: asks the peer for bytes,
// then takes them with plain recv calls, each after a poll.
void bareDownload(benchmark::State& state, std::size_t bytes) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, bytes); });
  Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const auto buffer = std::make_unique_for_overwrite<char[]>(TcpConnection::kReceiveLimit);
  for (auto _ : state) {
    loopback::sendBytes(client.get(), "g", 1);
    std::size_t total = 0;
    while (total < bytes) {
      if (loopback::waitReadable(client.get(), -1) != 1) return state.SkipWithError("poll");
      const int got =
          loopback::receiveBytes(client.get(), buffer.get(), TcpConnection::kReceiveLimit);
      if (got > 0) {
        total += static_cast<std::size_t>(got);
      } else if (got == 0 || !loopback::isWouldBlock(loopback::lastError())) {
        return state.SkipWithError("connection lost");
      }
    }
  }
  setBytes(state, bytes);
  client.reset();
}

void BM_Bulk_BarePollRecv(benchmark::State& state) {
  bareDownload(state, kBulkBytes);
}
BENCHMARK(BM_Bulk_BarePollRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- a 1 GiB download by a client that never spins: a wait for bytes before
// --- each receive. Wall time is the download's; the CPU column is the
// --- client's (main) thread alone, the sending peer being another thread.

void BM_Download1G_Connection(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, kDownloadBytes); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  for (auto _ : state) {
    if (connection.sendAll("g", -1) != 1) return state.SkipWithError("send");
    std::size_t total = 0;
    while (total < kDownloadBytes && connection.waitReadable(-1)) {
      total += connection.receive().size();
    }
    if (total != kDownloadBytes) return state.SkipWithError("short transfer");
  }
  setBytes(state, kDownloadBytes);
  connection.cleanup();
}
BENCHMARK(BM_Download1G_Connection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same download into one buffer that the client keeps, as a framing
// client would: each receive appends, and the bytes taken are dropped.
void BM_Download1G_AppendingReceive(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { bulkSender(net.listener, kDownloadBytes); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  std::string buffer;
  for (auto _ : state) {
    if (connection.sendAll("g", -1) != 1) return state.SkipWithError("send");
    std::size_t total = 0;
    while (total < kDownloadBytes && connection.waitReadable(-1)) {
      total += connection.receive(buffer);
      buffer.clear();
    }
    if (total != kDownloadBytes) return state.SkipWithError("short transfer");
  }
  setBytes(state, kDownloadBytes);
  connection.cleanup();
}
BENCHMARK(BM_Download1G_AppendingReceive)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void BM_Download1G_BarePollRecv(benchmark::State& state) {
  bareDownload(state, kDownloadBytes);
}
BENCHMARK(BM_Download1G_BarePollRecv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// --- a 100-byte request answered by a 100-byte reply over one connection:
// --- the client's processor time a round trip (the CPU column), each reply
// --- waited for and taken through receive, receive(into) or a bare recv.

constexpr std::size_t kExchange = 100;

// Answers every kExchange bytes with kExchange bytes until the client leaves.
void echoPeer(const Listener& listener) {
  const Socket server = listener.accept();
  const std::string reply(kExchange, 'r');
  while (wirekit::loopback::receiveUpTo(server.get(), kExchange).size() == kExchange) {
    if (!wirekit::loopback::sendAll(server.get(), reply)) return;
  }
}

void BM_RoundTrip100_Connection(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { echoPeer(net.listener); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  const std::string request(kExchange, 'q');
  for (auto _ : state) {
    if (connection.send(request) != static_cast<int>(kExchange)) {
      return state.SkipWithError("send");
    }
    std::size_t got = 0;
    while (got < kExchange && connection.waitReadable(5000)) got += connection.receive().size();
    if (got != kExchange) return state.SkipWithError("no reply");
  }
  connection.cleanup();
}
BENCHMARK(BM_RoundTrip100_Connection)->Unit(benchmark::kMicrosecond);

void BM_RoundTrip100_Appending(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { echoPeer(net.listener); });
  TcpConnection connection;
  if (!openConnection(connection, net.listener.port())) return state.SkipWithError("open");
  const std::string request(kExchange, 'q');
  std::string reply;
  for (auto _ : state) {
    if (connection.send(request) != static_cast<int>(kExchange)) {
      return state.SkipWithError("send");
    }
    reply.clear();
    while (reply.size() < kExchange && connection.waitReadable(5000)) connection.receive(reply);
    if (reply.size() != kExchange) return state.SkipWithError("no reply");
  }
  connection.cleanup();
}
BENCHMARK(BM_RoundTrip100_Appending)->Unit(benchmark::kMicrosecond);

void BM_RoundTrip100_BareRecv(benchmark::State& state) {
  Loopback net;
  wirekit::loopback::PeerThread peer([&] { echoPeer(net.listener); });
  Socket client = bareConnect(net.listener.port());
  if (!client.valid()) return state.SkipWithError("connect");
  const std::string request(kExchange, 'q');
  const auto buffer = std::make_unique_for_overwrite<char[]>(TcpConnection::kReceiveLimit);
  for (auto _ : state) {
    if (loopback::sendBytes(client.get(), request.data(), kExchange) !=
        static_cast<int>(kExchange)) {
      return state.SkipWithError("send");
    }
    std::size_t got = 0;
    while (got < kExchange && loopback::waitReadable(client.get(), 5000) == 1) {
      const int n =
          loopback::receiveBytes(client.get(), buffer.get(), TcpConnection::kReceiveLimit);
      if (n <= 0 && (n == 0 || !loopback::isWouldBlock(loopback::lastError()))) break;
      if (n > 0) got += static_cast<std::size_t>(n);
    }
    if (got != kExchange) return state.SkipWithError("no reply");
  }
  loopback::shutdownBoth(client.get());
  client.reset();
}
BENCHMARK(BM_RoundTrip100_BareRecv)->Unit(benchmark::kMicrosecond);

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
            const int got = loopback::receiveBytes(server.get(), buffer.get(), kChunk);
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
  sendLoop(state, drain,
           [&] { return loopback::sendBytes(client.get(), block.data(), block.size()); });
  loopback::shutdownBoth(client.get());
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
    if (connection.sendAll(header, 5000) != header.size() ||
        connection.sendAll(body, 5000) != body.size()) {
      done = true;
      return state.SkipWithError("send");
    }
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
