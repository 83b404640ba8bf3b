// ConnectionSet against a hand-written epoll loop on the same sockets: N
// client connections (1, 100, 1,000, 10,000) to a peer process that waits on
// their server ends with an epoll of its own and answers each 1-byte request
// with 32 bytes. One message in flight among N (each request on the next
// connection in turn), and one in flight on every connection at N = 10,000.
// The CPU column is the client's (main) thread: its time per message
// (per iteration; in the all-in-flight case an iteration is N messages).
#include <benchmark/benchmark.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/connection_set.h"
#include "wirekit/net/tcp_connection.h"

namespace {

using wirekit::ConnectionSet;
using wirekit::TcpConnection;
using wirekit::loopback::Listener;

constexpr std::size_t kReply = 32;
// Room for what one wait hands over, on both sides.
constexpr std::size_t kMaxReady = 256;
constexpr std::size_t kLargest = 10'000;

// The epoll peer, in a child process of its own (so that the server ends do not
// count against this process's descriptors): accepts count connections on
// listener and answers each request byte read with kReply bytes, until every
// connection has closed or this process is gone.
[[noreturn]] void answer(int listener, std::size_t count) {
  // Nothing of the parent's but the listener: a copy of a client socket here
  // would keep it alive after the client closed it.
  if (listener > 3) ::close_range(3, static_cast<unsigned>(listener) - 1, 0);
  ::close_range(static_cast<unsigned>(listener) + 1, ~0U, 0);
  const pid_t parent = ::getppid();
  const int instance = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  ::epoll_ctl(instance, EPOLL_CTL_ADD, listener, &event);
  std::array<epoll_event, kMaxReady> events{};
  std::array<char, 64> requests{};
  const std::string replies(kReply * requests.size(), 'r');
  std::size_t accepted = 0;
  std::size_t open = 0;
  while ((accepted < count || open > 0) && ::getppid() == parent) {
    const int ready = ::epoll_wait(instance, events.data(), static_cast<int>(events.size()), 100);
    for (int i = 0; i < ready; ++i) {
      const int handle = events[static_cast<std::size_t>(i)].data.fd;
      if (handle == listener) {
        const int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (server == -1) continue;
        event.data.fd = server;
        ::epoll_ctl(instance, EPOLL_CTL_ADD, server, &event);
        ++accepted;
        ++open;
        continue;
      }
      const ssize_t got = ::recv(handle, requests.data(), requests.size(), 0);
      if (got <= 0) {
        ::close(handle);
        --open;
        continue;
      }
      wirekit::loopback::sendAll(
          handle, std::string_view(replies).substr(0, kReply * static_cast<std::size_t>(got)));
    }
  }
  ::_exit(0);
}

// N client connections to a child process answering them, made once for every
// case of that N.
class Pool {
 public:
  explicit Pool(std::size_t count) {
    const Listener listener{true, 4096};
    if (listener.port() == 0) return;
    child = ::fork();
    if (child == 0) answer(listener.get(), count);
    if (child == -1) return;
    for (std::size_t i = 0; i < count; ++i) {
      auto connection = std::make_unique<TcpConnection>();
      if (connection->startup() != 0 || !connection->open("127.0.0.1", listener.port())) return;
      connections.push_back(std::move(connection));
    }
    complete = true;
  }
  ~Pool() {
    for (auto& connection : connections) connection->cleanup();
    if (child > 0) ::waitpid(child, nullptr, 0);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  bool complete = false;
  std::vector<std::unique_ptr<TcpConnection>> connections;

 private:
  pid_t child = -1;
};

// Every N's pool lives until the program ends, so that the cases of all N can
// interleave: 11,101 client connections at once.
Pool* poolOf(std::size_t count) {
  static const bool raised = wirekit::loopback::raiseDescriptorLimit(kLargest + 1'101 + 256);
  static std::map<std::size_t, std::unique_ptr<Pool>> pools;
  if (!raised) return nullptr;
  auto& pool = pools[count];
  if (!pool) pool = std::make_unique<Pool>(count);
  return pool->complete ? pool.get() : nullptr;
}

// --- the toolkit: the set, and receive(into) into a buffer that has the room,
// --- so that recv writes there

struct SetClient {
  explicit SetClient(Pool& pool) : connections(pool.connections) {
    buffer.reserve(TcpConnection::kReceiveLimit);
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (!set.add(*connections[i], i)) return;
    }
    ready = true;
  }
  // Waits and receives until total bytes came; false on a failure.
  bool receive(std::size_t total) {
    std::size_t got = 0;
    while (got < total) {
      const std::span<const std::uint64_t> keys = set.wait(-1, kMaxReady);
      if (keys.empty()) return false;
      for (const std::uint64_t key : keys) {
        buffer.clear();
        got += connections[key]->receive(buffer);
      }
    }
    return got == total;
  }

  std::vector<std::unique_ptr<TcpConnection>>& connections;
  ConnectionSet set;
  std::string buffer;
  bool ready = false;
};

// --- the baseline: the same sockets in an epoll instance of its own, bare
// --- send and recv

struct EpollClient {
  explicit EpollClient(Pool& pool) : buffer(TcpConnection::kReceiveLimit) {
    for (std::size_t i = 0; i < pool.connections.size(); ++i) {
      handles.push_back(pool.connections[i]->socketHandle);
      epoll_event event{};
      event.events = EPOLLIN;
      event.data.u64 = i;
      if (::epoll_ctl(instance, EPOLL_CTL_ADD, handles.back(), &event) != 0) return;
    }
    ready = instance != -1;
  }
  ~EpollClient() { ::close(instance); }
  EpollClient(const EpollClient&) = delete;
  EpollClient& operator=(const EpollClient&) = delete;

  bool send(std::size_t index) const { return ::send(handles[index], "q", 1, MSG_NOSIGNAL) == 1; }
  bool receive(std::size_t total) {
    std::size_t got = 0;
    while (got < total) {
      const int count = ::epoll_wait(instance, events.data(), static_cast<int>(events.size()), -1);
      if (count <= 0) return false;
      for (int i = 0; i < count; ++i) {
        const ssize_t n = ::recv(handles[events[static_cast<std::size_t>(i)].data.u64],
                                 buffer.data(), buffer.size(), 0);
        if (n > 0) got += static_cast<std::size_t>(n);
      }
    }
    return got == total;
  }

  int instance = ::epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> handles;
  std::array<epoll_event, kMaxReady> events{};
  std::vector<char> buffer;
  bool ready = false;
};

void BM_OneInFlight_ConnectionSet(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Pool* pool = poolOf(count);
  if (pool == nullptr) return state.SkipWithError("could not open the connections");
  SetClient client(*pool);
  if (!client.ready) return state.SkipWithError("add");
  std::size_t next = 0;
  for (auto _ : state) {
    if (client.connections[next]->send("q") != 1 || !client.receive(kReply)) {
      return state.SkipWithError("exchange");
    }
    next = next + 1 == count ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneInFlight_ConnectionSet)
    ->ArgName("N")
    ->Arg(1)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

void BM_OneInFlight_BareEpoll(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  Pool* pool = poolOf(count);
  if (pool == nullptr) return state.SkipWithError("could not open the connections");
  EpollClient client(*pool);
  if (!client.ready) return state.SkipWithError("epoll_ctl");
  std::size_t next = 0;
  for (auto _ : state) {
    if (!client.send(next) || !client.receive(kReply)) return state.SkipWithError("exchange");
    next = next + 1 == count ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneInFlight_BareEpoll)
    ->ArgName("N")
    ->Arg(1)
    ->Arg(100)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

void BM_AllInFlight_ConnectionSet(benchmark::State& state) {
  Pool* pool = poolOf(kLargest);
  if (pool == nullptr) return state.SkipWithError("could not open the connections");
  SetClient client(*pool);
  if (!client.ready) return state.SkipWithError("add");
  for (auto _ : state) {
    for (const auto& connection : client.connections) {
      if (connection->send("q") != 1) return state.SkipWithError("send");
    }
    if (!client.receive(kReply * kLargest)) return state.SkipWithError("receive");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLargest));
}
BENCHMARK(BM_AllInFlight_ConnectionSet)->ArgName("N")->Arg(kLargest)->Unit(benchmark::kMillisecond);

void BM_AllInFlight_BareEpoll(benchmark::State& state) {
  Pool* pool = poolOf(kLargest);
  if (pool == nullptr) return state.SkipWithError("could not open the connections");
  EpollClient client(*pool);
  if (!client.ready) return state.SkipWithError("epoll_ctl");
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLargest; ++i) {
      if (!client.send(i)) return state.SkipWithError("send");
    }
    if (!client.receive(kReply * kLargest)) return state.SkipWithError("receive");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLargest));
}
BENCHMARK(BM_AllInFlight_BareEpoll)->ArgName("N")->Arg(kLargest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
