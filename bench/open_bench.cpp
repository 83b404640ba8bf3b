// Connecting: openHost with an IPv4 literal and with "localhost" against the
// numeric open (blocking, and with a deadline) on one loopback listener, each
// iteration a whole startup, connect and cleanup. Compare them as ratios.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"

namespace {

using wirekit::TcpConnection;
using wirekit::loopback::Listener;
using wirekit::loopback::Socket;

// A listener whose peer thread takes every connection and closes it at once:
// the wait of TIME_WAIT falls on the server's end, which never blocks the
// client's next port.
struct Acceptor {
  Acceptor()
      : peer([this] {
          while (!stop.load()) {
            if (!listener.hasPendingConnection(20)) continue;
            const Socket server(wirekit::loopback::acceptConnection(listener.get()));
          }
        }) {}
  ~Acceptor() {
    stop.store(true);
    peer.join();
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  wirekit::loopback::LibraryGuard library;
  // Room for every connect of a run to wait for the peer thread: a full
  // backlog drops the SYN, and the retry a second later swamps the timing.
  Listener listener{true, 4096};
  std::atomic<bool> stop{false};
  wirekit::loopback::PeerThread peer;
};

template <typename Connect>
void connectLoop(benchmark::State& state, Connect connect) {
  const Acceptor net;
  if (net.listener.port() == 0) return state.SkipWithError("listener");
  TcpConnection connection;
  for (auto _ : state) {
    if (connection.startup() != 0 || !connect(connection, net.listener.port())) {
      return state.SkipWithError(("connect: " + std::to_string(connection.lastError())).c_str());
    }
    connection.cleanup();
  }
}

void BM_Open_Blocking(benchmark::State& state) {
  connectLoop(state,
              [](TcpConnection& c, std::uint16_t port) { return c.open("127.0.0.1", port); });
}
BENCHMARK(BM_Open_Blocking)->UseRealTime();

void BM_Open_Deadline(benchmark::State& state) {
  connectLoop(state,
              [](TcpConnection& c, std::uint16_t port) { return c.open("127.0.0.1", port, 5000); });
}
BENCHMARK(BM_Open_Deadline)->UseRealTime();

void BM_OpenHost_Literal(benchmark::State& state) {
  connectLoop(state, [](TcpConnection& c, std::uint16_t port) {
    return c.openHost("127.0.0.1", port, 5000);
  });
}
BENCHMARK(BM_OpenHost_Literal)->UseRealTime();

void BM_OpenHost_Localhost(benchmark::State& state) {
  connectLoop(state, [](TcpConnection& c, std::uint16_t port) {
    return c.openHost("localhost", port, 5000);
  });
}
BENCHMARK(BM_OpenHost_Localhost)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
