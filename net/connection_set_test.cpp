// ConnectionSet over real loopback connections: what a wait reports and what
// it never reports again, its refusals, moves, and 1,000 connections at once.
#include "wirekit/net/connection_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "net/test_support/connection_pool.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/errors.h"

namespace wirekit {
namespace {

using loopback::Socket;
using Clock = std::chrono::steady_clock;
using Keys = std::vector<std::uint64_t>;

using Pool = loopback::ConnectionPool;

// The keys of one wait, in order, so that they compare as a set.
Keys sorted(std::span<const std::uint64_t> keys) {
  // The keys come as a read-only view, so the sort needs a copy of its own. Duplicates stay in, so
  // a key reported twice in one wait fails the comparison.
  Keys all(keys.begin(), keys.end());
  std::sort(all.begin(), all.end());
  return all;
}

// The guard is a member, so it is built before SetUp and outlives every local of a test body, the
// pool and the set included. A failed assertion in SetUp keeps the body from running.
class ConnectionSetTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(library.result(), 0); }
  loopback::LibraryGuard library;
};

TEST_F(ConnectionSetTest, ReportsBytesAndEndsUntilReadAndClosedOnesNeverAgain) {
  Pool pool(3);
  ASSERT_EQ(pool.size(), 3U);
  ConnectionSet set;
  // Each key is 100 plus the index, so that pool[1] answers as 101 and a key cannot be mistaken
  // for an index.
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(set.add(pool[i], 100 + i));
  EXPECT_EQ(set.size(), 3U);
  EXPECT_EQ(sorted(set.wait(0, 8)), Keys{});
  const auto start = Clock::now();
  EXPECT_EQ(sorted(set.wait(50, 8)), Keys{});
  // The bound lies 10 ms under the 50 asked for, so a slightly early wake does not fail. There is
  // no upper bound, since a loaded machine may wake late.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
  EXPECT_EQ(set.lastError(), 0);

  ASSERT_TRUE(loopback::sendAll(pool.peer(1).get(), "bytes"));
  ASSERT_EQ(loopback::shutdownSending(pool.peer(2).get()), 0);
  // Both arrivals must be in before the wait: one without a time limit may return as soon as the
  // first is ready, and would then give 101 alone.
  ASSERT_TRUE(pool[1].waitReadable(loopback::kPeerWaitMs));
  ASSERT_TRUE(pool[2].waitReadable(loopback::kPeerWaitMs));
  EXPECT_EQ(sorted(set.wait(-1, 8)), (Keys{101, 102}));
  // Left unread, they are reported again.
  EXPECT_EQ(sorted(set.wait(0, 8)), (Keys{101, 102}));
  EXPECT_EQ(pool[1].receive(), "bytes");
  // An empty receive here is the peer's orderly end, and it closes this side. From now on 101 is
  // quiet because its bytes were read, 102 because its connection is closed.
  EXPECT_EQ(pool[2].receive(), "");
  ASSERT_EQ(pool[2].closeReason(), TcpConnection::CloseReason::peerShutdown);
  EXPECT_EQ(sorted(set.wait(0, 8)), Keys{});
  EXPECT_EQ(sorted(set.wait(50, 8)), Keys{});
  // The closed one is still in the set until removed, and removes.
  EXPECT_EQ(set.size(), 3U);
  EXPECT_TRUE(set.remove(pool[2]));
  EXPECT_EQ(set.lastError(), 0);
  EXPECT_EQ(set.size(), 2U);
  // Connection 0 has been silent so far. Its first byte shows that the set still watches the rest
  // after one member closed and was removed.
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "x"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{100});
}

TEST_F(ConnectionSetTest, AConnectionResetIsReportedOnceAndThenNeverAgain) {
  Pool pool(2);
  ASSERT_EQ(pool.size(), 2U);
  ConnectionSet set;
  ASSERT_TRUE(set.add(pool[0], 7));
  ASSERT_TRUE(set.add(pool[1], 8));
  // This has to come before the peer lets go of its socket, so that the close goes out as a reset.
  // An orderly end would give peerShutdown below instead of lost.
  ASSERT_EQ(loopback::setResetOnClose(pool.peer(0).get()), 0);
  pool.peer(0).reset();
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{7});
  EXPECT_EQ(pool[0].receive(), "");
  EXPECT_EQ(pool[0].closeReason(), TcpConnection::CloseReason::lost);
  // The receive above took note of the reset and ended the connection, so this wait runs out with
  // nothing to report although the entry is still in the set.
  EXPECT_EQ(sorted(set.wait(50, 8)), Keys{});
  EXPECT_TRUE(set.remove(pool[0]));
}

TEST_F(ConnectionSetTest, RefusesWhatItCannotTakeWithInvalidArgument) {
  Pool pool(2);
  ASSERT_EQ(pool.size(), 2U);
  ConnectionSet set;
  TcpConnection closed;
  // The lambdas capture nothing, so they convert to this plain function pointer. Each returns
  // false when refused; the wait case negates empty() to fit, as a refused wait gives no keys.
  struct Case {
    const char* what;
    bool (*call)(ConnectionSet&, Pool&, TcpConnection&);
  };
  const Case cases[] = {
      {"add without a socket",
       [](ConnectionSet& s, Pool&, TcpConnection& c) { return s.add(c, 1); }},
      {"add twice", [](ConnectionSet& s, Pool& p, TcpConnection&) { return s.add(p[0], 2); }},
      {"remove of one not added",
       [](ConnectionSet& s, Pool& p, TcpConnection&) { return s.remove(p[1]); }},
      {"remove of one without a socket",
       [](ConnectionSet& s, Pool&, TcpConnection& c) { return s.remove(c); }},
      {"wait for no more than 0",
       [](ConnectionSet& s, Pool&, TcpConnection&) { return !s.wait(0, 0).empty(); }},
  };
  // The cases depend on this: pool[0] has to be in the set for the second add to be a duplicate,
  // while pool[1] stays out. It is also the one entry that size() must still count after each
  // refusal.
  ASSERT_TRUE(set.add(pool[0], 1));
  for (const Case& c : cases) {
    EXPECT_FALSE(c.call(set, pool, closed)) << c.what;
    EXPECT_EQ(set.lastError(), sock::kInvalidArgument) << c.what;
    // The first comparison needs the exact code and category; the one after it goes through the
    // portable condition, which a caller can test without knowing the platform's codes.
    EXPECT_EQ(set.errorCode(), std::error_code(sock::kInvalidArgument, wirekit::socketCategory()))
        << c.what;
    EXPECT_EQ(set.errorCode(), std::errc::invalid_argument) << c.what;
    // The failure changed nothing.
    EXPECT_EQ(set.size(), 1U) << c.what;
  }
  // A refused second add leaves the first key in place.
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "x"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{1});
  // The last refused case left an invalid argument behind, so this shows that a successful wait
  // clears the error.
  EXPECT_EQ(set.errorCode(), std::error_code{});
  // A removed connection is not in the set any more.
  EXPECT_TRUE(set.remove(pool[0]));
  EXPECT_FALSE(set.remove(pool[0]));
  EXPECT_EQ(set.lastError(), sock::kInvalidArgument);
}

TEST_F(ConnectionSetTest, ARemovedConnectionIsNotReportedNorTakenForTheNextInItsPlace) {
  Pool pool(2);
  ASSERT_EQ(pool.size(), 2U);
  ConnectionSet set;
  ASSERT_TRUE(set.add(pool[0], 10));
  ASSERT_TRUE(set.remove(pool[0]));
  ASSERT_TRUE(set.add(pool[1], 11));
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "x"));
  // The byte must have arrived before the wait below. Otherwise an empty result could mean that it
  // was still on its way, not that the removed connection is ignored.
  ASSERT_TRUE(pool[0].waitReadable(loopback::kPeerWaitMs));
  EXPECT_EQ(sorted(set.wait(50, 8)), Keys{});
  ASSERT_TRUE(loopback::sendAll(pool.peer(1).get(), "y"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{11});
  // Added again, with a new key.
  ASSERT_TRUE(set.add(pool[0], 12));
  // Neither "x" nor "y" was ever read, so both are ready without any waiting: adding a connection
  // also picks up bytes that came before it.
  EXPECT_EQ(sorted(set.wait(0, 8)), (Keys{11, 12}));
}

TEST_F(ConnectionSetTest, ASocketThatReusesAClosedOnesNumberIsReportedUnderItsOwnKey) {
  Pool pool(1);
  ASSERT_EQ(pool.size(), 1U);
  ConnectionSet set;
  ASSERT_TRUE(set.add(pool[0], 1));
  ASSERT_EQ(loopback::shutdownSending(pool.peer(0).get()), 0);
  ASSERT_TRUE(pool[0].waitReadable(loopback::kPeerWaitMs));
  // The receive closes the connection while its entry, key 1, is still in the set. That frees the
  // descriptor's number for the socket opened next.
  EXPECT_EQ(pool[0].receive(), "");
  ASSERT_FALSE(pool[0].isOpen());
  // The next socket made usually gets the closed one's number.
  TcpConnection next;
  ASSERT_EQ(next.startup(), 0);
  ASSERT_TRUE(next.open("127.0.0.1", pool.port()));
  const Socket nextPeer = pool.accept();
  ASSERT_TRUE(nextPeer.valid());
  ASSERT_TRUE(set.add(next, 2));
  ASSERT_TRUE(loopback::sendAll(nextPeer.get(), "z"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{2});
  // Removing the closed one leaves the new one watched.
  EXPECT_TRUE(set.remove(pool[0]));
  // The "z" is still unread, so a wait of 0 is enough. If the removal had gone by the number
  // alone, it could have dropped key 2 as well.
  EXPECT_EQ(sorted(set.wait(0, 8)), Keys{2});
  EXPECT_TRUE(set.remove(next));
  next.cleanup();
}

TEST_F(ConnectionSetTest, ASocketThatOutlivesItsCloseInACopyIsNeverReportedAgain) {
  Pool pool(2);
  ASSERT_EQ(pool.size(), 2U);
  ConnectionSet set;
  ASSERT_TRUE(set.add(pool[0], 1));
  ASSERT_TRUE(set.add(pool[1], 2));
  // A copy of the descriptor, as a child process would hold it, keeps the
  // socket alive in the system after the connection closes its own.
  const Socket copy(loopback::inheritableCopy(pool[0].socketHandle));
  ASSERT_TRUE(copy.valid());
  ASSERT_EQ(loopback::shutdownSending(pool.peer(0).get()), 0);
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{1});
  EXPECT_EQ(pool[0].receive(), "");
  ASSERT_FALSE(pool[0].isOpen());
  // The copy stays readable at its end of stream for good. The elapsed time is checked because a
  // wait that woke for it and merely hid the key would return empty too early.
  const auto start = Clock::now();
  EXPECT_EQ(sorted(set.wait(100, 8)), Keys{});
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  EXPECT_EQ(sorted(set.wait(0, 8)), Keys{});
  EXPECT_EQ(set.lastError(), 0);
  ASSERT_TRUE(loopback::sendAll(pool.peer(1).get(), "y"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{2});
  EXPECT_TRUE(set.remove(pool[0]));
}

TEST_F(ConnectionSetTest, AtMostMaxReadyAWaitAndEveryReadyOneInTurn) {
  constexpr std::size_t kCount = 6;
  Pool pool(kCount);
  ASSERT_EQ(pool.size(), kCount);
  ConnectionSet set;
  for (std::size_t i = 0; i < kCount; ++i) {
    ASSERT_TRUE(set.add(pool[i], i));
    ASSERT_TRUE(loopback::sendAll(pool.peer(i).get(), "r"));
    ASSERT_TRUE(pool[i].waitReadable(loopback::kPeerWaitMs));
  }
  std::set<std::uint64_t> seen;
  // Nothing is read, so all six stay ready and every wait can fill its two places. Strict turns
  // need three rounds (0 and 1, 2 and 3, 4 and 5); the limit of 20 makes a starved connection a
  // failure, not an endless loop.
  for (int round = 0; round < 20 && seen.size() < kCount; ++round) {
    const std::span<const std::uint64_t> keys = set.wait(0, 2);
    ASSERT_EQ(keys.size(), 2U);
    seen.insert(keys.begin(), keys.end());
  }
  EXPECT_EQ(seen.size(), kCount);
}

TEST_F(ConnectionSetTest, AWaitUnderWayWakesForTheFirstArrival) {
  Pool pool(3);
  ASSERT_EQ(pool.size(), 3U);
  ConnectionSet set;
  for (std::size_t i = 0; i < 3; ++i) ASSERT_TRUE(set.add(pool[i], i));
  loopback::PeerThread sender([&] {
    // The pause makes it likely that the wait is already blocked when the byte is sent. Should the
    // send come first, the result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loopback::sendAll(pool.peer(2).get(), "x");
  });
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, 8)), Keys{2});
}

TEST_F(ConnectionSetTest, EmptyItWaitsOutTheTimeAndAWaitWithoutEndEndsAtOnce) {
  ConnectionSet set;
  EXPECT_EQ(set.size(), 0U);
  const auto start = Clock::now();
  EXPECT_TRUE(set.wait(100, 8).empty());
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  // With no connections nothing could ever end this wait, so it returns instead of blocking, and
  // that counts as no error. The timed wait above still lasts its full time.
  EXPECT_TRUE(set.wait(-1, 8).empty());
  EXPECT_EQ(set.lastError(), 0);
}

TEST_F(ConnectionSetTest, MovesTakeTheConnectionsAlongAndLeaveAnEmptySet) {
  Pool pool(2);
  ASSERT_EQ(pool.size(), 2U);
  ConnectionSet first;
  ASSERT_TRUE(first.add(pool[0], 5));
  ConnectionSet second(std::move(first));
  EXPECT_EQ(second.size(), 1U);
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): moved-from is empty
  EXPECT_EQ(first.size(), 0U);
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "x"));
  EXPECT_EQ(sorted(second.wait(loopback::kPeerWaitMs, 8)), Keys{5});
  // The moved-from set works as a new one.
  // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
  ASSERT_TRUE(first.add(pool[1], 6));
  ASSERT_TRUE(loopback::sendAll(pool.peer(1).get(), "y"));
  EXPECT_EQ(sorted(first.wait(loopback::kPeerWaitMs, 8)), Keys{6});
  // Assigning lets go of what the target watched.
  second = std::move(first);
  EXPECT_EQ(second.size(), 1U);
  // The "x" on pool[0] is unread too, so key 5 would appear here if the assignment had kept the
  // target's old entry.
  EXPECT_EQ(sorted(second.wait(0, 8)), Keys{6});
}

TEST_F(ConnectionSetTest, OverAThousandConnections) {
  constexpr std::size_t kCount = 1000;
  // Both ends of each connection live in this process, so 1,000 connections take 2,000
  // descriptors; 64 more are left for everything else, 2,064 in all.
  if (!loopback::raiseDescriptorLimit(2 * kCount + 64)) {
    GTEST_SKIP() << "this process may not hold " << 2 * kCount + 64 << " descriptors";
  }
  Pool pool(kCount);
  ASSERT_EQ(pool.size(), kCount);
  ConnectionSet set;
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(set.add(pool[i], 5000 + i));
  EXPECT_EQ(sorted(set.wait(0, kCount)), Keys{});
  ASSERT_TRUE(loopback::sendAll(pool.peer(617).get(), "one"));
  EXPECT_EQ(sorted(set.wait(loopback::kPeerWaitMs, kCount)), Keys{5617});
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "first"));
  ASSERT_EQ(loopback::shutdownSending(pool.peer(999).get()), 0);
  // With both arrivals confirmed, the wait of 0 below can be held to the exact set of keys.
  ASSERT_TRUE(pool[0].waitReadable(loopback::kPeerWaitMs));
  ASSERT_TRUE(pool[999].waitReadable(loopback::kPeerWaitMs));
  // Connection 617 shows up again because its "one" was never read. The last key is that of index
  // 999, 5000 + 999 = 5999, ready through its peer's end and not through bytes.
  EXPECT_EQ(sorted(set.wait(0, kCount)), (Keys{5000, 5617, 6000 - 1}));
  for (std::size_t i = 0; i < kCount; ++i) EXPECT_TRUE(set.remove(pool[i]));
  EXPECT_EQ(set.size(), 0U);
}

}  // namespace
}  // namespace wirekit
