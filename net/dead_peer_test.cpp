// setDeadPeerTimeout: a peer that stops answering, made by a real partition
// (a network namespace of the test's own with a firewall rule dropping every
// TCP packet), idle and with bytes in flight; and a healthy peer that lives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/partition.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;

constexpr int kDeadPeerMs = 2000;
// What the call promises (timeoutMs + 1 s) and room for a loaded machine.
constexpr int kPromisedMs = kDeadPeerMs + 1000;
constexpr int kMarginMs = 3000;

std::string refusal(const TcpConnection& connection) {
  return "this system refuses a part of the keepalive and retransmission-limit options (code " +
         std::to_string(connection.lastError()) +
         "), so a dead peer cannot be noticed in time here";
}

TEST(DeadPeerTest, AHealthyIdlePeerOutlivesTheTimeout) {
  loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
  Listener listener;
  TcpConnection connection;
  ASSERT_EQ(connection.startup(), 0);
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
  Socket peer = listener.accept();
  ASSERT_TRUE(peer.valid());
  if (!connection.setDeadPeerTimeout(1000)) {
    EXPECT_NE(connection.lastError(), 0);
    EXPECT_TRUE(connection.isOpen());
    const std::string why = refusal(connection);
    connection.cleanup();
    GTEST_SKIP() << why;
  }
  EXPECT_EQ(connection.lastError(), 0);
  // Probes go out and are answered: idle well past the time, still open.
  EXPECT_FALSE(connection.waitReadable(2500));
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
  ASSERT_TRUE(loopback::sendAll(peer.get(), "alive"));
  std::string got;
  EXPECT_EQ(connection.receiveExactly(got, 5, 5000), 5U);
  EXPECT_TRUE(connection.setDeadPeerTimeout(0));
  EXPECT_TRUE(connection.setDeadPeerTimeout(-1));
  connection.cleanup();
}

class PartitionTest : public ::testing::TestWithParam<bool> {};

TEST_P(PartitionTest, ADeadPeerEndsTheConnectionWithinTheTimeout) {
  const bool inFlight = GetParam();
  loopback::Partition partition;
  if (!partition.available()) GTEST_SKIP() << partition.reason();
  loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
  TcpConnection connection;
  ASSERT_EQ(connection.startup(), 0);
  std::unique_ptr<Listener> listener;
  bool opened = false;
  ASSERT_TRUE(partition.inside([&] {
    listener = std::make_unique<Listener>();
    opened = listener->port() != 0 && connection.open("127.0.0.1", listener->port());
  }));
  ASSERT_TRUE(opened);
  Socket peer = listener->accept();
  ASSERT_TRUE(peer.valid());
  if (!connection.setDeadPeerTimeout(kDeadPeerMs)) {
    const std::string why = refusal(connection);
    connection.cleanup();
    GTEST_SKIP() << why;
  }
  // A live exchange first, so that both ends have heard each other.
  ASSERT_EQ(connection.sendAll("ping", 1000), 4U);
  ASSERT_EQ(loopback::receiveUpTo(peer.get(), 4), "ping");
  ASSERT_TRUE(loopback::sendAll(peer.get(), "pong"));
  std::string got;
  ASSERT_EQ(connection.receiveExactly(got, 4, 5000), 4U);

  ASSERT_TRUE(partition.cut());
  if (inFlight) {
    ASSERT_GT(connection.send(std::string(65'536, 'x')), 0);
  }
  const auto start = Clock::now();
  // The wait wakes for the end within what the call promises.
  ASSERT_TRUE(connection.waitReadable(kPromisedMs + kMarginMs));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  EXPECT_EQ(connection.lastError(), sock::kTimedOut);
  RecordProperty("seconds_to_lost", std::to_string(seconds));
  std::printf("%s: lost %.2f s after the partition (timeout %d ms)\n",
              inFlight ? "in flight" : "idle", seconds, kDeadPeerMs);
  connection.cleanup();
}

INSTANTIATE_TEST_SUITE_P(IdleOrInFlight, PartitionTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "BytesInFlight" : "Idle";
                         });

}  // namespace
}  // namespace wirekit
