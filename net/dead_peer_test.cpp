// setDeadPeerTimeout: a peer that stops answering, made by a real partition
// (a network namespace of the test's own with a firewall rule dropping every
// TCP packet), idle and with bytes in flight; a peer whose path answers that
// it is unreachable (two namespaces on a veth pair, the server's firewall
// answering with ICMP); and a healthy peer that lives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "net/tcp_connection.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/partition.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;

// Room for a loaded machine beyond what the call promises.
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

struct PartitionCase {
  int timeoutMs;
  bool inFlight;  // bytes sent after the partition; else the connection is idle
};

class PartitionTest : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(PartitionTest, ADeadPeerEndsTheConnectionWithinTheTimeout) {
  const PartitionCase& c = GetParam();
  // Times under a second count as a second.
  const int effectiveMs = std::max(c.timeoutMs, sock::kMinDeadPeerMs);
  // What the call promises (that + 1 s), and room for a loaded machine.
  const int promisedMs = effectiveMs + 1000;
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
  if (!connection.setDeadPeerTimeout(c.timeoutMs)) {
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
  const auto start = Clock::now();
  if (c.inFlight) {
    ASSERT_GT(connection.send(std::string(65'536, 'x')), 0);
  }
  // The wait wakes for the end within what the call promises.
  ASSERT_TRUE(connection.waitReadable(promisedMs + kMarginMs));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  EXPECT_EQ(connection.lastError(), sock::kTimedOut);
  // Never much before the time either: a silent peer is given all of it.
  EXPECT_GE(seconds * 1000, effectiveMs - 500);
  RecordProperty("seconds_to_lost", std::to_string(seconds));
  std::printf("%s, timeout %d ms: lost %.3f s after the partition (promised %.1f s)\n",
              c.inFlight ? "in flight" : "idle", c.timeoutMs, seconds, promisedMs / 1000.0);
  connection.cleanup();
}

INSTANTIATE_TEST_SUITE_P(Times, PartitionTest,
                         ::testing::Values(PartitionCase{1, false}, PartitionCase{500, false},
                                           PartitionCase{1000, false}, PartitionCase{2000, false},
                                           PartitionCase{1, true}, PartitionCase{500, true},
                                           PartitionCase{1000, true}, PartitionCase{2000, true}),
                         [](const ::testing::TestParamInfo<PartitionCase>& c) {
                           return std::string(c.param.inFlight ? "BytesInFlight" : "Idle") +
                                  std::to_string(c.param.timeoutMs) + "ms";
                         });

struct UnreachableCase {
  const char* name;
  int family;
  const char* rule;  // what the server's input does with every TCP segment
  int code;          // what ends the connection
  bool inFlight;
};

class UnreachablePathTest : public ::testing::TestWithParam<UnreachableCase> {};

TEST_P(UnreachablePathTest, AnUnreachablePeerIsLostWithItsOwnCode) {
  const UnreachableCase& c = GetParam();
  loopback::TwoHosts hosts;
  if (!hosts.available()) GTEST_SKIP() << hosts.reason();
  loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
  const Socket listener(hosts.listenOnServer(c.family));
  ASSERT_TRUE(listener.valid());
  const std::uint16_t port = loopback::localPort(listener.get());
  TcpConnection connection;
  const char* server =
      c.family == AF_INET ? loopback::TwoHosts::kServer4 : loopback::TwoHosts::kServer6;
  // A first connection that is closed again: the neighbours are known after
  // it, so that the round trip the system measures for the second one, and
  // with it the first retransmission's time, is that of the link.
  bool opened = false;
  ASSERT_TRUE(hosts.onClient(
      [&] { opened = connection.startup() == 0 && connection.openHost(server, port, 5000); }));
  ASSERT_TRUE(opened) << connection.lastError();
  connection.cleanup();
  ASSERT_EQ(sock::waitReadable(listener.get(), 5000), 1);
  Socket(loopback::acceptConnection(listener.get())).reset();
  opened = false;
  ASSERT_TRUE(hosts.onClient(
      [&] { opened = connection.startup() == 0 && connection.openHost(server, port, 5000); }));
  ASSERT_TRUE(opened) << connection.lastError();
  ASSERT_EQ(sock::waitReadable(listener.get(), 5000), 1);
  const Socket peer(loopback::acceptConnection(listener.get()));
  ASSERT_TRUE(peer.valid());
  if (!connection.setDeadPeerTimeout(1000)) {
    const std::string why = refusal(connection);
    connection.cleanup();
    GTEST_SKIP() << why;
  }
  ASSERT_EQ(connection.sendAll("ping", 1000), 4U);
  ASSERT_EQ(loopback::receiveUpTo(peer.get(), 4), "ping");

  ASSERT_TRUE(hosts.serverRule(c.rule));
  const auto start = Clock::now();
  if (c.inFlight) {
    ASSERT_GT(connection.send(std::string(65'536, 'x')), 0);
  }
  ASSERT_TRUE(connection.waitReadable(2000 + kMarginMs));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The first receive after the end says so: never an empty read, then an
  // orderly end.
  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  if (c.inFlight) {
    EXPECT_EQ(connection.lastError(), c.code);
  } else {
    // Keepalive probes lie just before the window, so the system may take no
    // notice of the answers to them.
    EXPECT_TRUE(connection.lastError() == c.code || connection.lastError() == sock::kTimedOut)
        << connection.lastError();
  }
  std::printf("%s: lost %.3f s after the path turned unreachable, code %d\n", c.name, seconds,
              connection.lastError());
  EXPECT_EQ(connection.receive(), "");
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  connection.cleanup();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UnreachablePathTest,
    ::testing::Values(UnreachableCase{"HostUnreachable4", AF_INET,
                                      "meta l4proto tcp reject with icmp type host-unreachable",
                                      sock::kHostUnreachable, true},
                      UnreachableCase{"NetUnreachable4", AF_INET,
                                      "meta l4proto tcp reject with icmp type net-unreachable",
                                      sock::kNetworkUnreachable, true},
                      UnreachableCase{"AddressUnreachable6", AF_INET6,
                                      "meta l4proto tcp reject with icmpv6 type addr-unreachable",
                                      sock::kHostUnreachable, true},
                      UnreachableCase{"NoRoute6", AF_INET6,
                                      "meta l4proto tcp reject with icmpv6 type no-route",
                                      sock::kNetworkUnreachable, true},
                      UnreachableCase{"HostUnreachable4Idle", AF_INET,
                                      "meta l4proto tcp reject with icmp type host-unreachable",
                                      sock::kHostUnreachable, false},
                      UnreachableCase{"AddressUnreachable6Idle", AF_INET6,
                                      "meta l4proto tcp reject with icmpv6 type addr-unreachable",
                                      sock::kHostUnreachable, false}),
    [](const ::testing::TestParamInfo<UnreachableCase>& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace wirekit
