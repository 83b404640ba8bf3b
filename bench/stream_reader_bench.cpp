// StreamReader beside the loops a client writes without it, over real loopback
// connections in one run, each against a peer thread of the benchmark's own:
//
// - 20,000 pipelined Redis-style replies ("$N\r\n", N bytes, "\r\n") in one burst per
//   iteration, parsed with the reader, with a hand loop over receive(into) that moves an
//   offset and compacts when the room runs short (the same work done as well as a user
//   would do it), and with receiveUntil plus erasing each reply from the front of the
//   string. Compare the CPU columns (the client's thread) as ratios.
// - A request/response loop whose reply is a 4-byte length and a 100-byte body, read with
//   the reader and with two receiveExactly calls; the counters give the recv calls per
//   frame, those that brought bytes and all of them (the would-block one before a wait
//   included). recv is counted through the linker's --wrap.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/test_support/loopback_peer.h"
#include "wirekit/net/stream_reader.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/tcp_listener.h"

namespace {

// Each thread's own: the client's are read, the peer's left out.
thread_local std::uint64_t recvCalls = 0;
thread_local std::uint64_t recvCallsWithBytes = 0;

}  // namespace

// Every recv of the process goes through here (-Wl,--wrap=recv).
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the linker's name
extern "C" ssize_t __real_recv(int socket, void* buffer, std::size_t length, int flags);
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the linker's name
extern "C" ssize_t __wrap_recv(int socket, void* buffer, std::size_t length, int flags) {
  const ssize_t received = __real_recv(socket, buffer, length, flags);
  ++recvCalls;
  if (received > 0) ++recvCallsWithBytes;
  return received;
}

namespace {

using wirekit::StreamReader;
using wirekit::TcpConnection;
using wirekit::TcpListener;

constexpr int kReplies = 20'000;
constexpr std::size_t kValueBytes = 100;
constexpr std::size_t kMaxLine = 32;

// A loopback connection whose peer thread answers each request byte with reply.
class Served {
 public:
  explicit Served(std::string reply) : answer(std::move(reply)), server([this] { serve(); }) {}
  ~Served() {
    client.cleanup();
    server.join();
    listener.cleanup();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

  [[nodiscard]] bool ready() const { return connected; }
  TcpConnection& connection() { return client; }
  // Asks for the next reply.
  [[nodiscard]] bool ask() { return client.send("?") == 1; }

 private:
  void serve() {
    TcpConnection peer;
    if (listener.startup() != 0 || peer.startup() != 0 || !listener.listen("127.0.0.1", 0, 1) ||
        client.startup() != 0 || !client.open("127.0.0.1", listener.port(), 5000) ||
        !listener.accept(peer, 5000)) {
      started.store(true);
      started.notify_one();
      return;
    }
    connected = true;
    started.store(true);
    started.notify_one();
    std::string request;
    while (peer.receiveExactly(request, 1, -1) == 1) {
      request.clear();
      if (peer.sendAll(answer, -1) != answer.size()) break;
    }
    peer.cleanup();
  }

  std::string answer;
  TcpListener listener;
  TcpConnection client;
  bool connected = false;
  std::atomic<bool> started{false};
  wirekit::loopback::PeerThread server;

 public:
  // Waits until the peer thread has connected the client (or failed to).
  void awaitStart() { started.wait(false); }
};

std::string redisBurst() {
  const std::string line = std::string("$").append(std::to_string(kValueBytes));
  std::string burst;
  for (int i = 0; i < kReplies; ++i) {
    burst.append(line).append("\r\n");
    burst.append(kValueBytes, static_cast<char>('a' + i % 26));
    burst += "\r\n";
  }
  return burst;
}

// N of a "$N\r\n" line, or nullopt.
std::optional<std::size_t> bulkLength(std::string_view line) {
  if (line.size() < 4 || line.front() != '$') return std::nullopt;
  std::size_t length = 0;
  const char* last = line.data() + line.size() - 2;
  const auto parsed = std::from_chars(line.data() + 1, last, length);
  if (parsed.ec != std::errc{} || parsed.ptr != last || length > (1U << 20)) return std::nullopt;
  return length;
}

template <typename ParseAll>
void redisLoop(benchmark::State& state, ParseAll parseAll) {
  Served served(redisBurst());
  served.awaitStart();
  if (!served.ready()) return state.SkipWithError("could not connect");
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    if (!served.ask()) return state.SkipWithError("send");
    if (!parseAll(served.connection(), checksum)) return state.SkipWithError("short reply");
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(state.iterations() * kReplies);
}

void BM_Redis20000_StreamReader(benchmark::State& state) {
  std::optional<StreamReader> reader;
  redisLoop(state, [&](TcpConnection& connection, std::uint64_t& checksum) {
    if (!reader) reader.emplace(connection);
    for (int i = 0; i < kReplies; ++i) {
      const auto line = reader->readUntil("\r\n", kMaxLine, -1);
      const auto length = line ? bulkLength(*line) : std::nullopt;
      if (!length) return false;
      const auto value = reader->readExactly(*length + 2, -1);
      if (!value) return false;
      checksum += static_cast<unsigned char>(value->front());
    }
    return true;
  });
}
BENCHMARK(BM_Redis20000_StreamReader)->Unit(benchmark::kMillisecond);

// One buffer with room for a whole receive, an offset that moves over what was parsed,
// and the unread rest moved to the front only when the room runs short.
void BM_Redis20000_HandLoopWithOffset(benchmark::State& state) {
  std::string buffer;
  buffer.reserve(2 * TcpConnection::kReceiveLimit);
  std::size_t offset = 0;
  redisLoop(state, [&](TcpConnection& connection, std::uint64_t& checksum) {
    const auto fill = [&] {
      if (buffer.capacity() - buffer.size() < TcpConnection::kReceiveLimit) {
        buffer.erase(0, offset);
        offset = 0;
      }
      while (connection.receive(buffer) == 0) {
        if (!connection.isOpen() || !connection.waitReadable(-1)) return false;
      }
      return true;
    };
    for (int i = 0; i < kReplies; ++i) {
      std::size_t end = 0;
      while ((end = buffer.find("\r\n", offset)) == std::string::npos) {
        if (buffer.size() - offset > kMaxLine || !fill()) return false;
      }
      const auto length = bulkLength(std::string_view(buffer).substr(offset, end + 2 - offset));
      if (!length) return false;
      offset = end + 2;
      while (buffer.size() - offset < *length + 2) {
        if (!fill()) return false;
      }
      checksum += static_cast<unsigned char>(buffer[offset]);
      offset += *length + 2;
    }
    return true;
  });
}
BENCHMARK(BM_Redis20000_HandLoopWithOffset)->Unit(benchmark::kMillisecond);

// What a client wrote before the reader: receiveUntil from the front of the string,
// then the reply erased from it.
void BM_Redis20000_ReceiveUntilAndErase(benchmark::State& state) {
  std::string buffer;
  redisLoop(state, [&](TcpConnection& connection, std::uint64_t& checksum) {
    for (int i = 0; i < kReplies; ++i) {
      const std::size_t end =
          connection.receiveUntil(buffer, "\r\n", TcpConnection::kReceiveLimit, -1);
      if (end == std::string::npos) return false;
      const auto length = bulkLength(std::string_view(buffer).substr(0, end));
      if (!length) return false;
      buffer.erase(0, end);
      const std::size_t whole = *length + 2;
      if (buffer.size() < whole &&
          connection.receiveExactly(buffer, whole - buffer.size(), -1) == 0) {
        return false;
      }
      checksum += static_cast<unsigned char>(buffer.front());
      buffer.erase(0, whole);
    }
    return true;
  });
}
BENCHMARK(BM_Redis20000_ReceiveUntilAndErase)->Unit(benchmark::kMillisecond);

// --- A 4-byte length and a 100-byte body, one frame a request.

std::string lengthFrame() {
  std::string frame = "0100";
  frame.append(100, 'f');
  return frame;
}

template <typename ReadFrame>
void frameLoop(benchmark::State& state, ReadFrame readFrame) {
  Served served(lengthFrame());
  served.awaitStart();
  if (!served.ready()) return state.SkipWithError("could not connect");
  const std::uint64_t callsBefore = recvCalls;
  const std::uint64_t withBytesBefore = recvCallsWithBytes;
  for (auto _ : state) {
    if (!served.ask()) return state.SkipWithError("send");
    if (!readFrame(served.connection())) return state.SkipWithError("short frame");
  }
  const auto frames = static_cast<double>(state.iterations());
  state.counters["recv_per_frame"] = static_cast<double>(recvCalls - callsBefore) / frames;
  state.counters["recv_with_bytes_per_frame"] =
      static_cast<double>(recvCallsWithBytes - withBytesBefore) / frames;
}

std::size_t frameLength(std::string_view head) {
  std::size_t length = 0;
  const auto parsed = std::from_chars(head.data(), head.data() + head.size(), length);
  return parsed.ec == std::errc{} && length <= 1024 ? length : 0;
}

void BM_LengthFrame_StreamReader(benchmark::State& state) {
  std::optional<StreamReader> reader;
  frameLoop(state, [&](TcpConnection& connection) {
    if (!reader) reader.emplace(connection);
    const auto head = reader->readExactly(4, -1);
    if (!head) return false;
    const std::size_t length = frameLength(*head);
    const auto body = reader->readExactly(length, -1);
    return body && body->size() == 100;
  });
}
BENCHMARK(BM_LengthFrame_StreamReader);

void BM_LengthFrame_TwoReceiveExactly(benchmark::State& state) {
  std::string head;
  std::string body;
  frameLoop(state, [&](TcpConnection& connection) {
    head.clear();
    body.clear();
    if (connection.receiveExactly(head, 4, -1) != 4) return false;
    const std::size_t length = frameLength(head);
    return connection.receiveExactly(body, length, -1) == 100;
  });
}
BENCHMARK(BM_LengthFrame_TwoReceiveExactly);

}  // namespace

BENCHMARK_MAIN();
