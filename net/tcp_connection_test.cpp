// TcpConnection's life against a real peer on 127.0.0.1: the starts it holds,
// moves, lastError() and closeReason(), TCP_NODELAY, waits, child processes,
// and a dead peer noticed through a real partition or an unreachable path.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/test_support/connection_test.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/partition.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;
using loopback::TcpConnectionTest;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;
using loopback::kIdleCpuShare;
using loopback::secondsSince;

TEST_F(TcpConnectionTest, LifecycleWithoutASocket) {
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.sendAll("x", loopback::kPeerWaitMs), 0U);
  EXPECT_EQ(connection.receive(), "");
  const auto start = Clock::now();
  EXPECT_FALSE(connection.waitReadable(-1));
  EXPECT_FALSE(connection.waitWritable(-1));
  EXPECT_FALSE(connection.closeGracefully(-1));
  EXPECT_LT(secondsSince(start), 1.0) << "nothing to wait for without a socket";
  connection.close();
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);

  loopback::PeerThread peer([&] {
    Socket first = listener.accept();
    Socket second = listener.accept();
  });
  connect();
  connection.close();
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::local);
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.receive(), "");
  connection.close();
  EXPECT_EQ(connection.closeReason(), Reason::local);
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.cleanup(), 0);
  EXPECT_EQ(connection.closeReason(), Reason::local);
}

TEST_F(TcpConnectionTest, AThousandOpenCleanupCyclesLeaveTheDescriptorCountUnchanged) {
  if (!loopback::canCountDescriptors()) {
    GTEST_SKIP() << "this platform cannot count open descriptors";
  }
  constexpr int kCycles = 1000;
  const std::size_t before = loopback::openDescriptorCount();
  {
    loopback::PeerThread peer([&] {
      for (int i = 0; i < kCycles; ++i) {
        if (!listener.accept().valid()) return;
      }
    });
    for (int i = 0; i < kCycles; ++i) {
      ASSERT_EQ(connection.startup(), 0) << "cycle " << i;
      ASSERT_TRUE(connection.open("127.0.0.1", listener.port())) << "cycle " << i;
      ASSERT_EQ(connection.cleanup(), 0) << "cycle " << i;
    }
  }
  EXPECT_EQ(loopback::openDescriptorCount(), before);
}

TEST_F(TcpConnectionTest, WaitingOnAnIdlePeerTimesOutWithoutSpinning) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::receiveUpTo(accepted.get(), 1);  // blocks until the client is done
  });
  connect();

  EXPECT_FALSE(connection.waitReadable(0));
  EXPECT_TRUE(connection.waitWritable(0)) << "an empty send buffer has room";
  const double cpuBefore = loopback::processCpuSeconds();
  const auto start = Clock::now();
  EXPECT_FALSE(connection.waitReadable(600));
  const double waited = secondsSince(start);
  const double cpu = loopback::processCpuSeconds() - cpuBefore;

  EXPECT_GE(waited, 0.55) << "returned before the timeout";
  EXPECT_LT(waited, 5.0);
  EXPECT_LT(cpu, kIdleCpuShare * waited) << cpu << " s of processor time in " << waited << " s";
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.wouldBlock());
  connection.close();
}

TEST_F(TcpConnectionTest, AWaitWithoutLimitEndsWhenBytesCome) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    loopback::sendAll(accepted.get(), "late");
    loopback::receiveUpTo(accepted.get(), 1);
  });
  connect();
  ASSERT_TRUE(connection.waitReadable(-1));
  EXPECT_EQ(connection.receive(), "late");
  connection.close();
}

// --- Starts of the socket library: each connection gives back only its own.

// Two connections of one program, no other start in the process: B's failed
// open gives back B's start, and B's cleanup after it has none left to give.
// Were the library released once too often, Winsock would close every socket
// and hand A's number to the next one made.
TEST(ConnectionStartsTest, AFailedOpenAndItsCleanupLeaveAnotherConnectionAlone) {
  TcpConnection a;
  TcpConnection b;
  TcpConnection c;
  ASSERT_EQ(a.startup(), 0);
  ASSERT_EQ(b.startup(), 0);
  {
    // The test's own sockets live on these starts, as a program's would.
    const Listener forA;
    const Listener forC;
    const Listener refusing(/*listen=*/false);
    ASSERT_NE(forA.port(), 0);
    ASSERT_NE(forC.port(), 0);
    ASSERT_NE(refusing.port(), 0);
    ASSERT_TRUE(a.open("127.0.0.1", forA.port()));
    const Socket peerA = forA.accept();
    ASSERT_TRUE(peerA.valid());

    EXPECT_FALSE(b.open("127.0.0.1", refusing.port()));
    EXPECT_EQ(b.lastError(), sock::kConnectionRefused);
    EXPECT_EQ(b.cleanup(), 0);

    EXPECT_TRUE(a.isOpen());
    EXPECT_EQ(a.closeReason(), Reason::none);
    EXPECT_EQ(a.sendAll("first", loopback::kPeerWaitMs), 5U) << "error " << a.lastError();
    ASSERT_EQ(c.startup(), 0);
    ASSERT_TRUE(c.open("127.0.0.1", forC.port()));
    const Socket peerC = forC.accept();
    ASSERT_TRUE(peerC.valid());
    EXPECT_NE(c.socketHandle, a.socketHandle);
    EXPECT_EQ(a.sendAll("written-by-A", loopback::kPeerWaitMs), 12U) << "error " << a.lastError();
    EXPECT_EQ(c.sendAll("by-C", loopback::kPeerWaitMs), 4U);
    // Each peer reads to its connection's end: exactly what that one sent.
    a.close();
    c.close();
    EXPECT_EQ(loopback::receiveUpTo(peerA.get(), 1000), "firstwritten-by-A");
    EXPECT_EQ(loopback::receiveUpTo(peerC.get(), 1000), "by-C");
  }
  EXPECT_EQ(a.cleanup(), 0);
  EXPECT_EQ(c.cleanup(), 0);
}

// startup once, then open in a loop: the first failure gave the start back,
// so every later try fails as not started, on every platform, without a
// connect, and cleanup has nothing left to release.
TEST(ConnectionStartsTest, OpenWithoutAStartFailsAsNotStarted) {
  const loopback::LibraryGuard library;  // the test's own sockets
  ASSERT_EQ(library.result(), 0);
  const Listener listener;
  const Listener refusing(/*listen=*/false);
  ASSERT_NE(listener.port(), 0);
  ASSERT_NE(refusing.port(), 0);
  TcpConnection connection;
  EXPECT_FALSE(connection.open("127.0.0.1", listener.port()));
  EXPECT_EQ(connection.lastError(), sock::kNotStarted);

  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", refusing.port()));
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(connection.open("127.0.0.1", listener.port())) << "attempt " << attempt;
    EXPECT_EQ(connection.lastError(), sock::kNotStarted) << "attempt " << attempt;
    EXPECT_FALSE(connection.open("127.0.0.1", listener.port(), loopback::kPeerWaitMs));
    EXPECT_EQ(connection.lastError(), sock::kNotStarted);
  }
  EXPECT_FALSE(listener.hasPendingConnection()) << "an open without a start connected";
  EXPECT_EQ(connection.cleanup(), 0);

  // Two starts: a failed open gives back one, the other still carries an open.
  ASSERT_EQ(connection.startup(), 0);
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", refusing.port(), loopback::kPeerWaitMs));
  EXPECT_TRUE(connection.open("127.0.0.1", listener.port()));
  EXPECT_EQ(connection.cleanup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", listener.port()));
  EXPECT_EQ(connection.lastError(), sock::kNotStarted);
  EXPECT_EQ(connection.cleanup(), 0);
}

// --- Moves

TcpConnection openedTo(std::uint16_t port) {
  TcpConnection made;
  // The tests look at isOpen() on what comes back.
  if (made.startup() == 0) static_cast<void>(made.open("127.0.0.1", port));
  return made;
}

TEST_F(TcpConnectionTest, AConnectionMovesWithItsSocketAndStart) {
  std::string firstGot;
  std::string secondGot;
  std::string thirdGot;
  loopback::PeerThread peer([&] {
    Socket first = listener.accept();
    Socket second = listener.accept();
    Socket third = listener.accept();
    firstGot = loopback::receiveUpTo(first.get(), 1000);
    secondGot = loopback::receiveUpTo(second.get(), 1000);
    thirdGot = loopback::receiveUpTo(third.get(), 1000);
  });

  TcpConnection made = openedTo(listener.port());  // from a factory
  ASSERT_TRUE(made.isOpen()) << "error " << made.lastError();
  const sock::SocketHandle firstHandle = made.socketHandle;
  std::vector<TcpConnection> kept;
  kept.push_back(std::move(made));
  kept.reserve(16);  // moves it once more
  // NOLINTBEGIN(bugprone-use-after-move): what a moved-from connection is, is the point
  EXPECT_FALSE(made.isOpen());
  EXPECT_EQ(made.socketHandle, sock::kInvalidSocket);
  EXPECT_EQ(made.closeReason(), Reason::none);
  EXPECT_EQ(made.cleanup(), 0);
  EXPECT_FALSE(made.open("127.0.0.1", listener.port())) << "the start moved along";
  EXPECT_EQ(made.lastError(), sock::kNotStarted);
  // NOLINTEND(bugprone-use-after-move)
  ASSERT_TRUE(kept[0].isOpen());
  EXPECT_EQ(kept[0].socketHandle, firstHandle);
  EXPECT_EQ(kept[0].sendAll("one", loopback::kPeerWaitMs), 3U);

  std::optional<TcpConnection> maybe;
  maybe.emplace(openedTo(listener.port()));
  ASSERT_TRUE(maybe->isOpen());
  // Assigning onto an open connection closes it: the first peer sees its end.
  kept[0] = std::move(*maybe);
  maybe.reset();
  ASSERT_TRUE(kept[0].isOpen());
  EXPECT_NE(kept[0].socketHandle, firstHandle);
  EXPECT_EQ(kept[0].sendAll("two", loopback::kPeerWaitMs), 3U);
  EXPECT_EQ(kept[0].receive(), "");
  EXPECT_TRUE(kept[0].wouldBlock());

  // A moved-from connection starts over like a new one.
  ASSERT_EQ(made.startup(), 0);  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(made.open("127.0.0.1", listener.port()));
  EXPECT_EQ(made.receive(), "");
  EXPECT_EQ(made.sendAll("three", loopback::kPeerWaitMs), 5U);
  kept[0].close();
  made.close();
  peer.join();
  EXPECT_EQ(firstGot, "one");
  EXPECT_EQ(secondGot, "two");
  EXPECT_EQ(thirdGot, "three");
  EXPECT_EQ(kept[0].cleanup(), 0);
  EXPECT_EQ(made.cleanup(), 0);
}

// --- lastError and closeReason describe the latest call and the latest open

TEST_F(TcpConnectionTest, LastErrorIsTheOutcomeOfTheMostRecentCall) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    if (loopback::receiveUpTo(accepted.get(), 5) == "hello") loopback::sendAll(accepted.get(), "r");
    loopback::receiveUpTo(accepted.get(), 1);
  });
  connect();
  EXPECT_EQ(connection.lastError(), 0);

  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.wouldBlock());
  EXPECT_EQ(connection.sendAll("hello", loopback::kPeerWaitMs), 5U);
  EXPECT_EQ(connection.lastError(), 0) << "a successful sendAll after an empty receive";
  EXPECT_FALSE(connection.wouldBlock());

  ASSERT_TRUE(connection.waitReadable(loopback::kPeerWaitMs));
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.receive(), "r");
  EXPECT_EQ(connection.lastError(), 0);

  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.waitReadable(0)) << "nothing more is coming";
  EXPECT_EQ(connection.lastError(), 0) << "a wait that timed out did not fail";
  std::string into;
  EXPECT_EQ(connection.receive(into), 0U);
  EXPECT_TRUE(connection.wouldBlock());
  EXPECT_TRUE(connection.setNoDelay(true));
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.receive(), "");
  EXPECT_EQ(connection.send("x"), 1);
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.receive(), "");
  connection.close();
  EXPECT_EQ(connection.lastError(), 0);
}

// --- TCP_NODELAY

TEST_F(TcpConnectionTest, OpenSetsNoDelayAndSetNoDelayChangesIt) {
  loopback::PeerThread peer([&] {
    Socket first = listener.accept();
    Socket second = listener.accept();
  });
  connect();
  EXPECT_EQ(loopback::noDelay(connection.socketHandle), 1);
  EXPECT_TRUE(connection.setNoDelay(false));
  EXPECT_EQ(loopback::noDelay(connection.socketHandle), 0);
  EXPECT_TRUE(connection.setNoDelay(true));
  EXPECT_EQ(loopback::noDelay(connection.socketHandle), 1);
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port(), loopback::kPeerWaitMs));
  EXPECT_EQ(loopback::noDelay(connection.socketHandle), 1);
  connection.close();
  EXPECT_FALSE(connection.setNoDelay(true));
}

// --- Child processes

TEST_F(TcpConnectionTest, AChildProcessDoesNotInheritTheSocket) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::receiveUpTo(accepted.get(), 1);
  });
  connect();
  const auto number = [](sock::SocketHandle handle) {
    return std::to_string(static_cast<unsigned long long>(handle));
  };
  // The probe tells an inherited socket from none: a copy made inheritable
  // must be one in the child.
  const Socket copy(loopback::inheritableCopy(connection.socketHandle));
  ASSERT_TRUE(copy.valid());
  EXPECT_EQ(loopback::runBesideSelf(WIREKIT_INHERIT_PROBE, number(copy.get())), 0)
      << "the probe does not see an inherited socket";

  EXPECT_EQ(loopback::runBesideSelf(WIREKIT_INHERIT_PROBE, number(connection.socketHandle)), 1)
      << "the child inherited the connection's socket";
  connection.close();
}

// --- setDeadPeerTimeout: a peer that stops answering, made by a real
// --- partition (a network namespace of the test's own with a firewall rule
// --- dropping every TCP packet), idle and with bytes in flight; a peer whose
// --- path answers that it is unreachable (two namespaces on a veth pair, the
// --- server's firewall answering with ICMP); and a healthy peer that lives.

// Room for a loaded machine beyond what the call promises.
constexpr int kMarginMs = 3000;
// Dead-peer times under this count as this.
constexpr int kMinDeadPeerMs = 1000;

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
  const int effectiveMs = std::max(c.timeoutMs, kMinDeadPeerMs);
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
  ASSERT_EQ(loopback::waitReadable(listener.get(), 5000), 1);
  Socket(loopback::acceptConnection(listener.get())).reset();
  opened = false;
  ASSERT_TRUE(hosts.onClient(
      [&] { opened = connection.startup() == 0 && connection.openHost(server, port, 5000); }));
  ASSERT_TRUE(opened) << connection.lastError();
  ASSERT_EQ(loopback::waitReadable(listener.get(), 5000), 1);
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
