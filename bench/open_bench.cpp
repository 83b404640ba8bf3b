// Connecting: openHost with an IPv4 literal and with "localhost" against the
// numeric open (blocking, and with a deadline) on one loopback listener, each
// iteration a whole startup, connect and cleanup; and openHost("localhost")
// against the same by hand (getaddrinfo, then a blocking connect to each
// answer in turn until one connects). Compare them as ratios.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#ifndef _WIN32
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// The baseline of BM_OpenHost_Localhost: what a program does by hand.
void BM_ByHand_Localhost(benchmark::State& state) {
  const Acceptor net;
  if (net.listener.port() == 0) return state.SkipWithError("listener");
  const std::string service = std::to_string(net.listener.port());
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV;
  for (auto _ : state) {
    addrinfo* answers = nullptr;
    if (::getaddrinfo("localhost", service.c_str(), &hints, &answers) != 0) {
      return state.SkipWithError("getaddrinfo");
    }
    int connected = -1;
    for (const addrinfo* a = answers; a != nullptr && connected == -1; a = a->ai_next) {
      const int handle = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
      if (handle == -1) continue;
      if (::connect(handle, a->ai_addr, a->ai_addrlen) == 0) {
        connected = handle;
      } else {
        ::close(handle);
      }
    }
    ::freeaddrinfo(answers);
    if (connected == -1) return state.SkipWithError("connect");
    ::close(connected);
  }
}
BENCHMARK(BM_ByHand_Localhost)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
