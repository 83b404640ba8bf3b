// Host texts to endpoints: literals are read here and never reach the
// system's resolver; texts that are no host name are refused without asking.
// Then lookups by name on threads of the toolkit's own, against name servers
// and hosts files of the test's own in namespaces of its own (Linux, root): a
// child of fork resolves, a dead name server stalls no other name, lookups
// that time out leave nothing behind, and many threads look up at once. How
// openHost uses the answers is tested in tcp_connection_open_test.cpp.
#include "net/name_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/endpoint.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "net/test_support/private_name_test.h"
#include "net/test_support/private_namespaces.h"
#include "wirekit/net/tcp_connection.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

// Sanitizers keep a heap of their own, which mallinfo2 does not see; and
// ThreadSanitizer cannot start threads in a child of a multi-threaded fork.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define WIREKIT_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
#define WIREKIT_THREAD_SANITIZED 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WIREKIT_SANITIZED 1
#endif
#if __has_feature(thread_sanitizer)
#define WIREKIT_THREAD_SANITIZED 1
#endif
#endif

namespace wirekit::lookup {
namespace {

struct HostCase {
  std::string host;
  int result = 0;
  const char* endpoint = "";  // formatEndpoint of the one endpoint, when result is 0
};

class HostEndpointsTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostEndpointsTest, ReadsLiteralsAndRefusesWhatIsNoName) {
  const HostCase& c = GetParam();
  std::vector<sock::Endpoint> out{sock::Endpoint{}};  // cleared by the call
  // Time 0: a text that did go to the resolver could not be answered in it.
  ASSERT_EQ(hostEndpoints(c.host, 8080, 0, out), c.result) << c.host;
  if (c.result == 0) {
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(sock::formatEndpoint(out[0]), c.endpoint);
  } else {
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostEndpointsTest,
    ::testing::Values(HostCase{.host = "127.0.0.1", .endpoint = "127.0.0.1:8080"},
                      HostCase{.host = "::1", .endpoint = "[::1]:8080"},
                      HostCase{.host = "[::1]", .endpoint = "[::1]:8080"},
                      HostCase{.host = "[2001:db8::7]", .endpoint = "[2001:db8::7]:8080"},
                      HostCase{.host = "[127.0.0.1]", .result = sock::kHostNotFound},
                      HostCase{.host = "", .result = sock::kHostNotFound},
                      HostCase{.host = "127.1", .result = sock::kHostNotFound},
                      HostCase{.host = "0x7f.1", .result = sock::kHostNotFound},
                      HostCase{.host = "2130706433", .result = sock::kHostNotFound},
                      HostCase{.host = "1.2.3", .result = sock::kHostNotFound},
                      HostCase{.host = "0X7F.1", .result = sock::kHostNotFound},
                      HostCase{.host = "0x", .result = sock::kHostNotFound},
                      HostCase{.host = "1..2", .result = sock::kHostNotFound},
                      HostCase{.host = "0.0.0.0", .result = sock::kHostNotFound},
                      HostCase{.host = "bad name", .result = sock::kHostNotFound},
                      HostCase{.host = "a/b", .result = sock::kHostNotFound},
                      HostCase{.host = std::string("a\0b", 3), .result = sock::kHostNotFound},
                      HostCase{.host = std::string(kMaxNameLength + 1, 'a'),
                               .result = sock::kHostNotFound}));

TEST(AddAnswerTest, KeepsBothFamiliesUpToTheLimitAndNothingElse) {
  in_addr address{};
  ASSERT_TRUE(sock::parseIpv4("192.0.2.1", address));
  const sock::Endpoint v4 = sock::ipv4Endpoint(address, 80);
  sock::Endpoint v6;
  ASSERT_TRUE(sock::parseIpv6("2001:db8::1", 80, v6));
  std::vector<sock::Endpoint> out;
  const auto add = [&](const sock::Endpoint& e, int family, std::size_t length) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    addAnswer(family, reinterpret_cast<const sockaddr*>(&e.storage), length, out);
  };
  add(v4, AF_INET, sizeof(sockaddr_in));
  add(v6, AF_INET6, sizeof(sockaddr_in6));
  add(v4, AF_UNSPEC, sizeof(sockaddr_in));                // another family
  add(v4, AF_INET, sizeof(sockaddr_storage) + 1);         // longer than an endpoint holds
  addAnswer(AF_INET, nullptr, sizeof(sockaddr_in), out);  // no address
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(sock::formatEndpoint(out[0]), "192.0.2.1:80");
  EXPECT_EQ(sock::formatEndpoint(out[1]), "[2001:db8::1]:80");
  for (std::size_t i = 0; i < kMaxAnswers + 3; ++i) add(v4, AF_INET, sizeof(sockaddr_in));
  EXPECT_EQ(out.size(), kMaxAnswers);
}

}  // namespace
}  // namespace wirekit::lookup

namespace wirekit {
namespace {

using loopback::listenOn;
using loopback::msSince;
using loopback::portOf;
using loopback::Socket;
using loopback::TestResolver;
using Clock = std::chrono::steady_clock;

class NameLookupTest : public loopback::PrivateNameTest {};

// The threads of this process; 0 where it cannot tell.
std::size_t threadCount() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}

// The bytes of heap in use.
std::size_t heapInUse() {
#ifdef __GLIBC__
  return ::mallinfo2().uordblks;
#else
  return 0;
#endif
}

// One openHost with a start of its own: 0 when it connected, else its error.
int openOnce(const std::string& host, std::uint16_t port, int timeoutMs) {
  TcpConnection connection;
  if (connection.startup() != 0) return connection.lastError();
  const bool opened = connection.openHost(host, port, timeoutMs);
  const int error = opened ? 0 : connection.lastError();
  connection.cleanup();
  return error;
}

// A listener on 127.0.0.1 whose thread takes every connection and closes it.
struct Acceptor {
  Acceptor()
      : port(listener.valid() ? portOf(listener) : 0), thread([this] {
          while (!stop.load()) {
            if (loopback::waitReadable(listener.get(), 20) != 1) continue;
            const Socket server(loopback::acceptConnection(listener.get()));
          }
        }) {}
  ~Acceptor() {
    stop.store(true);
    thread.join();
  }
  Acceptor(const Acceptor&) = delete;
  Acceptor& operator=(const Acceptor&) = delete;

  Socket listener = listenOn(false);
  std::uint16_t port;
  std::atomic<bool> stop{false};
  loopback::PeerThread thread;
};

struct ForkCase {
  int afterMs;  // from the parent's lookup to the fork
  bool busy;    // another lookup of the parent's under way at the fork
};

class ForkTest : public NameLookupTest, public ::testing::WithParamInterface<ForkCase> {};

TEST_P(ForkTest, AChildResolvesAndConnectsLikeItsParent) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no fork";
#elif defined(WIREKIT_THREAD_SANITIZED)
  GTEST_SKIP() << "ThreadSanitizer cannot start threads in a child of a multi-threaded fork";
#else
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 wk32-fork\n"));
  // The name server answers "no such name" 300 ms after each query.
  const TestResolver resolver(TestResolver::Mode::noSuchName, 300);
  ASSERT_TRUE(resolver.running());
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  const std::uint16_t port = portOf(listener);
  ASSERT_EQ(openOnce("wk32-fork", port, 2000), 0);
  ASSERT_EQ(openOnce("wk32-missing.test", port, 2000), sock::kHostNotFound);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().afterMs));
  // No thread may be starting or ending as the child is made: one that holds
  // a lock of the sanitizers' or the C library's then leaves it held there.
  int busyResult = -1;
  std::optional<loopback::PeerThread> busy;
  if (GetParam().busy) {
    busy.emplace([&] { busyResult = openOnce("wk32-busy.test", port, 5000); });
    // Its lookup waits for the name server as the child is made.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  int pipeEnds[2] = {-1, -1};
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The child: the same two lookups, their outcomes and times to the parent.
    ::close(pipeEnds[0]);
    const auto start = Clock::now();
    const int found = openOnce("wk32-fork", port, 2000);
    const long long foundMs = msSince(start);
    const int missing = openOnce("wk32-missing.test", port, 2000);
    const std::string report = std::to_string(found) + " " + std::to_string(foundMs) + " " +
                               std::to_string(missing) + "\n";
    const bool written =
        ::write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string report;
  pollfd entry{pipeEnds[0], POLLIN, 0};
  const auto start = Clock::now();
  while (msSince(start) < 10'000 && ::poll(&entry, 1, 100) >= 0) {
    if ((entry.revents & (POLLIN | POLLHUP)) == 0) continue;
    char chunk[64];
    const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    report.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  if (::waitpid(child, &status, WNOHANG) != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  int found = -1;
  long long foundMs = -1;
  int missing = -1;
  ASSERT_EQ(std::sscanf(report.c_str(), "%d %lld %d", &found, &foundMs, &missing), 3) << report;
  std::printf(
      "fork %d ms after the lookup%s: the child's hosts-file name %d in %lld ms, a "
      "missing name %d\n",
      GetParam().afterMs, GetParam().busy ? ", another under way" : "", found, foundMs, missing);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(missing, sock::kHostNotFound);
  if (busy) {
    busy->join();
    EXPECT_EQ(busyResult, sock::kHostNotFound);
  }
#endif
}

INSTANTIATE_TEST_SUITE_P(AfterTheParentsLookup, ForkTest,
                         ::testing::Values(ForkCase{0, false}, ForkCase{100, false},
                                           ForkCase{500, false}, ForkCase{0, true}),
                         [](const ::testing::TestParamInfo<ForkCase>& c) {
                           return std::to_string(c.param.afterMs) + "ms" +
                                  (c.param.busy ? "WithALookupUnderWay" : "");
                         });

TEST_F(NameLookupTest, AbandonedLookupsOfADeadNameStallNoOtherName) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 wk32-alive\n"));
  const TestResolver resolver(TestResolver::Mode::silent);
  ASSERT_TRUE(resolver.running());
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  // Each waits for a name server that never answers (20 s), long after its caller gave up.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(openOnce("wk32-dead-" + std::to_string(i) + ".test", 80, 20), sock::kTimedOut);
  }
  const auto start = Clock::now();
  const int alive = openOnce("wk32-alive", portOf(listener), 100);
  const long long took = msSince(start);
  std::printf("after 64 abandoned lookups: a hosts-file name %d in %lld ms\n", alive, took);
  EXPECT_EQ(alive, 0);
}

TEST_F(NameLookupTest, AnAbandonedLookupFreesItselfWhenTheAnswerComes) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 localhost\n"));
  const TestResolver resolver(TestResolver::Mode::noSuchName, 500);
  ASSERT_TRUE(resolver.running());
  ASSERT_EQ(lookup::abandonedLookups(), 0U);
  const auto start = Clock::now();
  EXPECT_EQ(openOnce("wk32-late.test", 80, 100), sock::kTimedOut);
  EXPECT_LT(msSince(start), 400);
  EXPECT_EQ(lookup::abandonedLookups(), 1U);
  // The answer comes 500 ms after the query; then the lookup is gone.
  EXPECT_TRUE(loopback::pollUntil([] { return lookup::abandonedLookups() == 0; }));
  EXPECT_GE(msSince(start), 450);
  // And the same name asked patiently gets that answer.
  EXPECT_EQ(openOnce("wk32-late.test", 80, 5000), sock::kHostNotFound);
}

TEST_F(NameLookupTest, BeyondTheBoundOfAbandonedLookupsANameFailsAtOnce) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 wk32-alive\n"));
  const TestResolver resolver(TestResolver::Mode::silent);
  ASSERT_TRUE(resolver.running());
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  for (std::size_t i = 0; i < lookup::kMaxAbandonedLookups; ++i) {
    ASSERT_EQ(openOnce("wk32-dead-" + std::to_string(i) + ".test", 80, 1), sock::kTimedOut);
  }
  EXPECT_EQ(lookup::abandonedLookups(), lookup::kMaxAbandonedLookups);
  // Every name now, the hosts file's too, without waiting for the deadline.
  const auto start = Clock::now();
  EXPECT_EQ(openOnce("wk32-alive", portOf(listener), 5000), sock::kTimedOut);
  EXPECT_EQ(openOnce("wk32-dead-more.test", 80, 5000), sock::kTimedOut);
  EXPECT_LT(msSince(start), 1000);
  // Literals need no lookup.
  EXPECT_EQ(openOnce("127.0.0.1", portOf(listener), 5000), 0);
}

TEST_F(NameLookupTest, FortyThousandTimedOutLookupsLeaveNothingBehind) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 wk32-alive\n", "timeout:1 attempts:1"));
  // Every answer comes 20 ms after its query, long after its caller gave up.
  const TestResolver resolver(TestResolver::Mode::noSuchName, 20);
  ASSERT_TRUE(resolver.running());
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  // Once each way, so that whatever the process keeps for good is there before counting.
  ASSERT_EQ(openOnce("wk32-alive", portOf(listener), 5000), 0);
  ASSERT_EQ(openOnce("wk32-slow.test", 80, 5000), sock::kHostNotFound);
  ASSERT_EQ(openOnce("wk32-slow.test", 80, 1), sock::kTimedOut);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::size_t threads = threadCount();
  const std::size_t descriptors = loopback::openDescriptorCount();
  const std::size_t heap = heapInUse();

  constexpr std::size_t kThreads = 8;
  constexpr int kEach = 5000;
  std::atomic<int> timedOut{0};
  std::atomic<int> notFound{0};
  std::atomic<int> other{0};
  const auto start = Clock::now();
  {
    std::vector<std::thread> callers;
    callers.reserve(kThreads);
    for (std::size_t t = 0; t < kThreads; ++t) {
      callers.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          // Beyond the bound a lookup fails at once without a thread; kept
          // below it, each one here is a real lookup that is given up on.
          loopback::pollUntil(
              [] { return lookup::abandonedLookups() + kThreads < lookup::kMaxAbandonedLookups; });
          const int error = openOnce("wk32-slow.test", 80, 1);
          (error == sock::kTimedOut       ? timedOut
           : error == sock::kHostNotFound ? notFound
                                          : other)
              .fetch_add(1);
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
  }
  const long long calling = msSince(start);
  // Drained: every lookup done and its thread gone, bounded in time.
  const bool drained = loopback::pollUntil(
      [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return lookup::abandonedLookups() == 0 && threadCount() <= threads &&
               loopback::openDescriptorCount() <= descriptors;
      },
      std::chrono::milliseconds(60'000));
  const long long draining = msSince(start) - calling;
  const long long heapDelta = static_cast<long long>(heapInUse()) - static_cast<long long>(heap);
  std::printf(
      "40,000 lookups: %d timed out, %d not found, %d otherwise, %lld ms calling, drained "
      "%s after %lld ms; threads %zu -> %zu, descriptors %zu -> %zu, heap %+lld B; %d "
      "queries\n",
      timedOut.load(), notFound.load(), other.load(), calling, drained ? "yes" : "NO", draining,
      threads, threadCount(), descriptors, loopback::openDescriptorCount(), heapDelta,
      resolver.queries());
  // A caller that the system holds up for longer than the name server's
  // delay finds the answer there when it looks, and takes it.
  EXPECT_GE(timedOut.load(), static_cast<int>(kThreads) * kEach - 100);
  EXPECT_EQ(other.load(), 0);
  EXPECT_TRUE(drained);
  EXPECT_LE(threadCount(), threads);
  if (loopback::canCountDescriptors()) {
    EXPECT_LE(loopback::openDescriptorCount(), descriptors);
  }
#if !defined(WIREKIT_SANITIZED) && defined(__GLIBC__)
  EXPECT_LT(heapDelta, 1 << 20);
#endif
}

TEST_F(NameLookupTest, SixteenThreadsLookUpFiftyTimesEach) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 wk32-alive\n::1 wk32-alive\n"));
  // Names that the name server answers late: given up on by a caller in a
  // hurry, or answered "no such name" to a patient one.
  const TestResolver resolver(TestResolver::Mode::noSuchName, 50);
  ASSERT_TRUE(resolver.running());
  const Acceptor peer;
  ASSERT_NE(peer.port, 0);
  std::atomic<int> connected{0};
  std::atomic<int> timedOut{0};
  std::atomic<int> notFound{0};
  {
    std::vector<std::thread> callers;
    callers.reserve(16);
    for (int t = 0; t < 16; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < 50; ++i) {
          if (t % 2 == 0) {
            if (openOnce("wk32-alive", peer.port, 10'000) == 0) connected.fetch_add(1);
          } else {
            const int error = openOnce("wk32-late.test", 80, i % 2 == 0 ? 5 : 5000);
            if (error == sock::kTimedOut) timedOut.fetch_add(1);
            if (error == sock::kHostNotFound) notFound.fetch_add(1);
          }
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
  }
  EXPECT_EQ(connected.load(), 8 * 50);
  // Every patient lookup gets its answer; one in a hurry very rarely does too
  // (a caller held up longer than the name server's delay, as above).
  EXPECT_EQ(timedOut.load() + notFound.load(), 8 * 50);
  EXPECT_GE(notFound.load(), 8 * 25);
  EXPECT_GE(timedOut.load(), 8 * 25 - 5);
  // Those given up on end as the name server answers them.
  EXPECT_TRUE(loopback::pollUntil([] { return lookup::abandonedLookups() == 0; }));
}

}  // namespace
}  // namespace wirekit
