// waitAnyReadable over real loopback connections: 3 with null and closed
// entries beside them, and 1,000 at once.
#include "wirekit/net/wait_any.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

#include "net/test_support/connection_pool.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"

namespace wirekit {
namespace {

using Clock = std::chrono::steady_clock;
using Indices = std::vector<std::size_t>;

using Pool = loopback::ConnectionPool;

// Checks which indices waitAnyReadable returns, and when, over loopback connections whose far ends
// the tests drive directly. Where several arrivals must show in one result, the test first waits
// on each connection by itself, so that a wait of 0 ms has an exact answer. The library guard is a
// fixture member and so outlives the pools and connections local to a test body.
class WaitAnyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(library.result(), 0); }
  loopback::LibraryGuard library;
};

TEST_F(WaitAnyTest, OverThreeReportsThoseWithBytesOrAnEndInOrder) {
  Pool pool(3);
  ASSERT_EQ(pool.size(), 3U);
  TcpConnection closed;
  // Slots: 0 idle, 1 null, 2 bytes, 3 the peer's end, 4 no socket.
  const std::vector<TcpConnection*> all{&pool[0], nullptr, &pool[1], &pool[2], &closed};
  EXPECT_EQ(waitAnyReadable(all, 0), Indices{});
  EXPECT_EQ(waitAnyReadable(all, 50), Indices{});

  ASSERT_TRUE(loopback::sendAll(pool.peer(1).get(), "bytes"));
  ASSERT_EQ(loopback::shutdownSending(pool.peer(2).get()), 0);
  // Without these two waits the look of 0 ms below could run before the bytes or the end had
  // arrived.
  ASSERT_TRUE(pool[1].waitReadable(loopback::kPeerWaitMs));
  ASSERT_TRUE(pool[2].waitReadable(loopback::kPeerWaitMs));
  EXPECT_EQ(waitAnyReadable(all, 0), (Indices{2, 3}));
  // No limit, yet it returns at once, since slots 2 and 3 are still unread.
  EXPECT_EQ(waitAnyReadable(all, -1), (Indices{2, 3}));
  // What it promised, receive delivers.
  EXPECT_EQ(pool[1].receive(), "bytes");
  // The empty receive is what meets the peer's end and closes the connection, which takes slot 3
  // out of the next wait.
  EXPECT_EQ(pool[2].receive(), "");
  EXPECT_EQ(pool[2].closeReason(), TcpConnection::CloseReason::peerShutdown);
  // Read and closed, neither is ready any more.
  EXPECT_EQ(waitAnyReadable(all, 0), Indices{});
}

TEST_F(WaitAnyTest, AWaitUnderWayWakesForTheFirstArrival) {
  Pool pool(3);
  ASSERT_EQ(pool.size(), 3U);
  const std::vector<TcpConnection*> all = pool.pointers();
  loopback::PeerThread sender([&] {
    // The pause gives the main thread time to enter its wait; a byte sent at once could be there
    // before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loopback::sendAll(pool.peer(0).get(), "x");
  });
  EXPECT_EQ(waitAnyReadable(all, loopback::kPeerWaitMs), Indices{0});
}

TEST_F(WaitAnyTest, WithNoSocketItWaitsOutTheTime) {
  TcpConnection closed;
  const std::vector<TcpConnection*> none{nullptr, &closed};
  const auto start = Clock::now();
  EXPECT_EQ(waitAnyReadable(none, 100), Indices{});
  // 10 ms of slack for a sleep that ends slightly early.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(90));
  // Without a limit nothing could end the wait: it ends at once.
  EXPECT_EQ(waitAnyReadable(none, -1), Indices{});
  EXPECT_EQ(waitAnyReadable({}, 0), Indices{});
}

TEST_F(WaitAnyTest, OverAThousandConnections) {
  constexpr std::size_t kCount = 1000;
  // Both ends of each, the listener and the test's own.
  if (!loopback::raiseDescriptorLimit(2 * kCount + 64)) {
    GTEST_SKIP() << "this process may not hold " << 2 * kCount + 64 << " descriptors";
  }
  Pool pool(kCount);
  ASSERT_EQ(pool.size(), kCount);
  const std::vector<TcpConnection*> all = pool.pointers();
  EXPECT_EQ(waitAnyReadable(all, 0), Indices{});
  ASSERT_TRUE(loopback::sendAll(pool.peer(617).get(), "one"));
  // This wait can itself block until the byte arrives, as no other index can become ready first.
  EXPECT_EQ(waitAnyReadable(all, loopback::kPeerWaitMs), Indices{617});
  ASSERT_TRUE(loopback::sendAll(pool.peer(0).get(), "first"));
  ASSERT_EQ(loopback::shutdownSending(pool.peer(999).get()), 0);
  ASSERT_TRUE(pool[0].waitReadable(loopback::kPeerWaitMs));
  ASSERT_TRUE(pool[999].waitReadable(loopback::kPeerWaitMs));
  // Nothing has read the byte at 617, so it is reported again, and between 0 and 999 although it
  // came first: the order is by position, not arrival.
  EXPECT_EQ(waitAnyReadable(all, 0), (Indices{0, 617, 999}));
}

}  // namespace
}  // namespace wirekit
