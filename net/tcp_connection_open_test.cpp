// open, openHost, peerName and localName against real peers on loopback:
// numeric IPv4 with and without a deadline, literals of both families, names
// through hosts files, name servers and firewall rules of the test's own in
// namespaces of its own (Linux, root).
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "net/test_support/connection_test.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "net/test_support/private_name_test.h"
#include "net/test_support/private_namespaces.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::listenOn;
using loopback::msSince;
using loopback::OpenHostTest;
using loopback::portOf;
using loopback::PrivateNameTest;
using loopback::secondsSince;
using loopback::Socket;
using loopback::TcpConnectionTest;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;

bool hasPendingConnection(const Socket& listener, int timeoutMs) {
  return loopback::waitReadable(listener.get(), timeoutMs) == 1;
}

struct LiteralCase {
  const char* host;
  bool ipv6;
  const char* shown;  // the address part of peerName
};

class LiteralTest : public OpenHostTest, public ::testing::WithParamInterface<LiteralCase> {};

TEST_P(LiteralTest, ConnectsAndNamesBothEnds) {
  const LiteralCase& c = GetParam();
  const Socket listener = listenOn(c.ipv6);
  ASSERT_TRUE(listener.valid());
  const std::uint16_t port = portOf(listener);
  EXPECT_EQ(connection.peerName(), "");
  EXPECT_EQ(connection.localName(), "");

  ASSERT_TRUE(connection.openHost(c.host, port, 5000)) << connection.lastError();
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.closeReason(), Reason::none);
  const std::string prefix = std::string(c.shown) + ":";
  EXPECT_EQ(connection.peerName(), prefix + std::to_string(port));
  const std::string local = connection.localName();
  ASSERT_GT(local.size(), prefix.size());
  EXPECT_EQ(local.substr(0, prefix.size()), prefix);
  EXPECT_NE(local, connection.peerName());
  // address holds an IPv4 peer only.
  if (c.ipv6) {
    EXPECT_EQ(connection.address.sin_family, 0);
    EXPECT_EQ(connection.address.sin_port, 0);
    EXPECT_EQ(connection.address.sin_addr.s_addr, 0U);
  } else {
    EXPECT_EQ(connection.address.sin_family, AF_INET);
    EXPECT_EQ(connection.address.sin_port, htons(port));
  }
  // As after open: TCP_NODELAY on, and a receive that never waits.
  EXPECT_EQ(loopback::noDelay(connection.socketHandle), 1);
  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.wouldBlock());
  EXPECT_TRUE(connection.isOpen());

  connection.close();
  EXPECT_EQ(connection.peerName(), "");
  EXPECT_EQ(connection.localName(), "");
}

INSTANTIATE_TEST_SUITE_P(Hosts, LiteralTest,
                         ::testing::Values(LiteralCase{"127.0.0.1", false, "127.0.0.1"},
                                           LiteralCase{"::1", true, "[::1]"},
                                           LiteralCase{"[::1]", true, "[::1]"},
                                           LiteralCase{"0:0:0:0:0:0:0:1", true, "[::1]"}));

TEST_F(OpenHostTest, AfterAnIpv6PeerAnOpenFillsTheAddressAgain) {
  const Socket six = listenOn(true);
  const Socket four = listenOn(false);
  ASSERT_TRUE(six.valid() && four.valid());
  ASSERT_TRUE(connection.openHost("::1", portOf(six), 5000));
  EXPECT_EQ(connection.address.sin_family, 0);
  ASSERT_TRUE(connection.open("127.0.0.1", portOf(four), 5000));
  EXPECT_EQ(connection.address.sin_family, AF_INET);
  EXPECT_EQ(connection.peerName(), "127.0.0.1:" + std::to_string(portOf(four)));
}

TEST_F(OpenHostTest, LocalhostIsResolvedAndConnects) {
  // The system's localhost may list ::1 too; with nothing there, that
  // attempt is refused at once and the IPv4 one follows.
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(connection.openHost("localhost", portOf(listener), 10'000)) << connection.lastError();
  EXPECT_EQ(connection.peerName(), "127.0.0.1:" + std::to_string(portOf(listener)));
}

class NotAHostNameTest : public OpenHostTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(NotAHostNameTest, FailsAsHostNotFoundWithoutASocket) {
  // A resolver would read some of these as 127.0.0.1, and port 9 would refuse.
  EXPECT_FALSE(connection.openHost(GetParam(), 9, 5000));
  EXPECT_EQ(connection.lastError(), sock::kHostNotFound);
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
}

INSTANTIATE_TEST_SUITE_P(Texts, NotAHostNameTest,
                         ::testing::Values("", "127.1", "0x7f.0.0.1", "2130706433", "0177.0.0.1",
                                           "1.2.3", "0x7f", "0X7F.1", "1..2", "127.0.0.1.",
                                           "[127.0.0.1]", "[::1", "::1]", "[localhost]",
                                           "local host", "localhost:80",
                                           std::string("local\0host", 10), "fe80::1%lo",
                                           std::string(254, 'a')),
                         [](const ::testing::TestParamInfo<std::string>& text) {
                           // Letters and digits of the text, for a readable test name.
                           std::string name = std::to_string(text.index) + "_";
                           for (const char c : text.param.substr(0, 24)) {
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name;
                         });

TEST_F(OpenHostTest, AFailedOpenHostGivesBackItsStartAndResetsTheState) {
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  // A port bound but not listening refuses.
  Socket closedPort(loopback::openSocket(AF_INET6));
  ASSERT_TRUE(closedPort.valid());
  ASSERT_EQ(loopback::bindLoopbackIpv6(closedPort.get(), 0), 0);
  const std::uint16_t refusing = portOf(closedPort);

  ASSERT_TRUE(connection.openHost("127.0.0.1", portOf(listener), 5000));
  ASSERT_EQ(connection.startup(), 0);  // a second start: two held
  EXPECT_FALSE(connection.openHost("::1", refusing, 5000));
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);
  // The open socket was closed first, and that is not what closeReason reports.
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.peerName(), "");
  EXPECT_FALSE(connection.openHost("[::1]", refusing, 5000));
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);
  EXPECT_FALSE(connection.openHost("::1", refusing, 5000));
  EXPECT_EQ(connection.lastError(), sock::kNotStarted);

  ASSERT_EQ(connection.startup(), 0);
  ASSERT_TRUE(connection.openHost("127.0.0.1", portOf(listener), 5000));
  EXPECT_EQ(connection.lastError(), 0);
}

TEST(OpenHostStartsTest, WithoutAStartNothingIsDone) {
  const loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  TcpConnection connection;
  EXPECT_FALSE(connection.openHost("127.0.0.1", portOf(listener), 5000));
  EXPECT_EQ(connection.lastError(), sock::kNotStarted);
  EXPECT_FALSE(hasPendingConnection(listener, 200));
}

TEST_F(OpenHostTest, ADeadlineOfZeroEndsAsTimedOutOrConnected) {
  // Loopback may connect within the connect call itself; if not, no time is left.
  const Socket listener = listenOn(false);
  ASSERT_TRUE(listener.valid());
  if (connection.openHost("127.0.0.1", portOf(listener), 0)) {
    EXPECT_EQ(connection.lastError(), 0);
  } else {
    EXPECT_EQ(connection.lastError(), sock::kTimedOut);
  }
}

// The tests below run again in a child in namespaces of their own; in this
// process they only start it and check that it passed.
TEST_F(PrivateNameTest, ANameWithOnlyIpv6ConnectsToIt) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("::1 wk21-six\n"));
  const loopback::TestResolver resolver(loopback::TestResolver::Mode::noSuchName);
  const Socket listener = listenOn(true);
  ASSERT_TRUE(listener.valid());
  ASSERT_TRUE(connection.openHost("wk21-six", portOf(listener), 5000)) << connection.lastError();
  EXPECT_EQ(connection.peerName(), "[::1]:" + std::to_string(portOf(listener)));
  EXPECT_EQ(connection.address.sin_family, 0);
  EXPECT_EQ(resolver.queries(), 0);  // answered by the hosts file
}

TEST_F(PrivateNameTest, ASilentIpv6PathFallsBackToIpv4InAboutAQuarterSecond) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("::1 wk21-dual\n127.0.0.1 wk21-dual\n"));
  const Socket six = listenOn(true);
  ASSERT_TRUE(six.valid());
  const std::uint16_t port = portOf(six);
  const Socket four = listenOn(false, port);
  ASSERT_TRUE(four.valid());
  // Dropped on the way in, so the connect hears nothing at all.
  ASSERT_TRUE(loopback::privatens::nft(
      "table inet wk21-race {\n"
      "  chain in { type filter hook input priority 0; ip6 daddr ::1 tcp dport " +
      std::to_string(port) + " drop; }\n}\n"));
  // The rule holds: IPv6 alone times out.
  TcpConnection probe;
  ASSERT_EQ(probe.startup(), 0);
  EXPECT_FALSE(probe.openHost("::1", port, 300));
  EXPECT_EQ(probe.lastError(), sock::kTimedOut);

  probe.cleanup();
  const std::size_t descriptors = loopback::openDescriptorCount();
  const auto start = Clock::now();
  ASSERT_TRUE(connection.openHost("wk21-dual", port, 10'000)) << connection.lastError();
  const long long took = msSince(start);
  // The IPv6 attempt still under way was closed: only the winner is left.
  if (loopback::canCountDescriptors()) {
    EXPECT_EQ(loopback::openDescriptorCount(), descriptors + 1);
  }
  EXPECT_EQ(connection.peerName(), "127.0.0.1:" + std::to_string(port));
  // The IPv4 attempt starts 250 ms after the silent one, not at the deadline.
  EXPECT_LT(took, 3000);
  EXPECT_TRUE(hasPendingConnection(four, 0));
  EXPECT_FALSE(hasPendingConnection(six, 0));
  EXPECT_TRUE(loopback::privatens::nft("delete table inet wk21-race\n"));
}

TEST_F(PrivateNameTest, ANameThatDoesNotResolveIsHostNotFound) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 localhost\n"));
  const loopback::TestResolver resolver(loopback::TestResolver::Mode::noSuchName);
  ASSERT_TRUE(resolver.running());
  EXPECT_FALSE(connection.openHost("wk21-missing.test", 9, 10'000));
  EXPECT_EQ(connection.lastError(), sock::kHostNotFound);
  EXPECT_GT(resolver.queries(), 0);
  // Its start went back, as after any failed open.
  EXPECT_FALSE(connection.openHost("localhost", 9, 1000));
  EXPECT_EQ(connection.lastError(), sock::kNotStarted);
}

TEST_F(PrivateNameTest, ASilentResolverEndsAtTheDeadlineAsTimedOut) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 localhost\n"));
  const loopback::TestResolver resolver(loopback::TestResolver::Mode::silent);
  ASSERT_TRUE(resolver.running());
  // The name server would be waited for 20 s; the deadline is 700 ms.
  const auto start = Clock::now();
  EXPECT_FALSE(connection.openHost("wk21-silent.test", 9, 700));
  const long long took = msSince(start);
  EXPECT_EQ(connection.lastError(), sock::kTimedOut);
  EXPECT_GE(took, 650);
  EXPECT_LT(took, 700 + 2000);
  EXPECT_GT(resolver.queries(), 0);
  EXPECT_EQ(connection.closeReason(), Reason::none);
  // A second lookup while the first is still under way in the background.
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.openHost("wk21-silent-too.test", 9, 300));
  EXPECT_EQ(connection.lastError(), sock::kTimedOut);
}

TEST_F(PrivateNameTest, LiteralsNeverReachTheResolver) {
  if (!runsHere()) return;
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 localhost\n"));
  const loopback::TestResolver resolver(loopback::TestResolver::Mode::silent);
  ASSERT_TRUE(resolver.running());
  const Socket six = listenOn(true);
  const Socket four = listenOn(false);
  ASSERT_TRUE(six.valid() && four.valid());
  for (const char* host : {"127.0.0.1", "::1", "[::1]"}) {
    const bool ipv6 = host[0] != '1';
    SCOPED_TRACE(host);
    ASSERT_EQ(connection.startup(), 0);
    // With a silent name server any lookup would end as timed out.
    EXPECT_TRUE(connection.openHost(host, portOf(ipv6 ? six : four), 5000))
        << connection.lastError();
    connection.cleanup();
  }
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.openHost("127.1", portOf(four), 5000));
  EXPECT_EQ(connection.lastError(), sock::kHostNotFound);
  EXPECT_EQ(resolver.queries(), 0);
}

// --- open: numeric IPv4, its deadline and its refusals

TEST_F(TcpConnectionTest, OpenToAPortWithNothingListeningFailsThenStartupAndOpenSucceed) {
  const Listener refusing(/*listen=*/false);
  ASSERT_NE(refusing.port(), 0);

  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", refusing.port()));
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);
  EXPECT_EQ(connection.closeReason(), Reason::none);
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", refusing.port(), loopback::kPeerWaitMs));
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);

  loopback::PeerThread peer([&] { Socket accepted = listener.accept(); });
  connect();
}

// Address texts that are not strict dotted-decimal IPv4. Several of them name
// 127.0.0.1 to a lenient parser, so open must refuse them without the
// listener ever seeing a connection.
class UnreadableAddressTest : public TcpConnectionTest,
                              public ::testing::WithParamInterface<const char*> {};

TEST_P(UnreadableAddressTest, OpenFailsWithoutConnecting) {
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open(GetParam(), listener.port()));
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.socketHandle, sock::kInvalidSocket);
  EXPECT_EQ(connection.lastError(), sock::kInvalidArgument);
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open(GetParam(), listener.port(), loopback::kPeerWaitMs));
  EXPECT_FALSE(listener.hasPendingConnection());
}

INSTANTIATE_TEST_SUITE_P(Texts, UnreadableAddressTest,
                         ::testing::Values("localhost", "", "1.2.3", "1.2.3.4.5", "127.1",
                                           "2130706433", "0x7f.0.0.1", "0177.0.0.1", "127.0.0.1 ",
                                           " 127.0.0.1", "127.0.0.1x", "127.0.0.256", "0.0.0.0",
                                           "0.0.0.1"));

TEST_F(TcpConnectionTest, OpenAgainClosesTheSocketItHolds) {
  bool firstEnded = false;
  std::string secondGot;
  loopback::PeerThread peer([&] {
    Socket first = listener.accept();
    Socket second = listener.accept();
    // The first connection must come to an orderly end without any bytes.
    char byte = 0;
    firstEnded = first.valid() && loopback::waitReadable(first.get(), loopback::kPeerWaitMs) == 1 &&
                 loopback::receiveBytes(first.get(), &byte, 1) == 0;
    secondGot = loopback::receiveUpTo(second.get(), 2);
  });
  connect();
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.send("ok"), 2);
  peer.join();
  EXPECT_TRUE(firstEnded);
  EXPECT_EQ(secondGot, "ok");
}

// --- open's deadline and its refusals

// Connections that nobody accepts fill the listener's backlog; once it is full
// the system drops new attempts and a client's connect waits.
void fillBacklog(const Listener& full, std::vector<TcpConnection>& fillers) {
  for (int i = 0; i < 64; ++i) {
    TcpConnection filler;
    ASSERT_EQ(filler.startup(), 0);
    if (!filler.open("127.0.0.1", full.port(), 300)) {
      ASSERT_EQ(filler.lastError(), sock::kTimedOut);
      return;
    }
    fillers.push_back(std::move(filler));
  }
  FAIL() << "64 connections and the backlog still took more";
}

TEST_F(TcpConnectionTest, OpenGivesUpAtItsDeadlineWhenTheBacklogIsFull) {
  const Listener full(/*listen=*/true, /*backlog=*/1);
  ASSERT_NE(full.port(), 0);
  std::vector<TcpConnection> fillers;
  fillBacklog(full, fillers);
  if (HasFatalFailure()) return;

  ASSERT_EQ(connection.startup(), 0);
  const auto start = Clock::now();
  EXPECT_FALSE(connection.open("127.0.0.1", full.port(), 500));
  const double took = secondsSince(start);
  EXPECT_EQ(connection.lastError(), sock::kTimedOut);
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.socketHandle, sock::kInvalidSocket);
  EXPECT_GE(took, 0.45);
  EXPECT_LT(took, 5.0);
  for (auto& filler : fillers) filler.cleanup();

  // The library was released like after any failed open; a new start works.
  loopback::PeerThread peer([&] { Socket accepted = listener.accept(); });
  connect();
}

// A blocking connect that a signal interrupts goes on in the system; open
// waits for it rather than fail with EINTR. The listener's backlog is full, so
// the connect waits for the system to try again after the peer has made room.
TEST_F(TcpConnectionTest, ABlockingOpenGoesOnThroughSignals) {
  if (!loopback::SignalInterrupter::available()) {
    GTEST_SKIP() << "no signals that interrupt a call on this platform";
  }
  const Listener full(/*listen=*/true, /*backlog=*/1);
  ASSERT_NE(full.port(), 0);
  std::vector<TcpConnection> fillers;
  fillBacklog(full, fillers);
  if (HasFatalFailure()) return;
  std::atomic<bool> done{false};
  loopback::PeerThread peer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (!done.load()) {
      if (full.hasPendingConnection(20)) {
        const Socket accepted(loopback::acceptConnection(full.get()));
      }
    }
  });
  ASSERT_EQ(connection.startup(), 0);

  bool opened = false;
  int caught = 0;
  {
    const loopback::SignalInterrupter signals(10);
    const int before = loopback::SignalInterrupter::caught();
    opened = connection.open("127.0.0.1", full.port());
    caught = loopback::SignalInterrupter::caught() - before;
  }
  done = true;
  EXPECT_TRUE(opened) << "error " << connection.lastError();
  EXPECT_GT(caught, 0) << "no signal came during the connect";
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.lastError(), 0);
  for (auto& filler : fillers) filler.cleanup();
}

TEST_F(TcpConnectionTest, OpenWithADeadlineConnectsAndIsNonBlocking) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    if (loopback::receiveUpTo(accepted.get(), 2) == "hi") loopback::sendAll(accepted.get(), "yo");
  });
  ASSERT_EQ(connection.startup(), 0);
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port(), loopback::kPeerWaitMs));
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.wouldBlock());
  ASSERT_EQ(connection.sendAll("hi", loopback::kPeerWaitMs), 2U);
  ASSERT_TRUE(connection.waitReadable(loopback::kPeerWaitMs));
  EXPECT_EQ(connection.receive(), "yo");
}

// With nothing listening on a port that the system also hands out as a
// client's own, a loopback connect can pick that very port and meet itself.
// Waiting for that by chance takes tens of thousands of attempts, so the test
// steers the system there. For each destination the system hands out a
// client's port by walking up the range from a point that every connect moves
// on (by 2 to 16 here), passing over ports that sockets are bound to. So: a
// probe connect while a listener holds the target port shows where the walk
// stands for it; a target a little above that, with every port in between
// held, is the next port handed out once the listener is gone (unless the
// walk's step passes it). A port in between that others' connections use
// cannot be held, and the walk may stop there: another probe moves the walk
// past it. Where the system walks otherwise, no candidate meets itself and the
// test skips.
TEST_F(TcpConnectionTest, OpenRefusesAConnectionToItself) {
  constexpr int kCandidates = 20000;
  constexpr int kProbesPerCandidate = 128;
  constexpr double kTimeLimit = 10.0;
  // Few enough ports in between to hold, and to probe past where others use
  // them.
  constexpr int kFarthest = 256;
  // Even ports (Linux hands out even ones to connect first) in the part of the
  // range that Linux and Windows both hand out by default.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pick(49152 / 2, 60998 / 2);
  const auto bound = [](int port) {
    Socket socket(loopback::openSocket());
    if (!socket.valid() ||
        loopback::bindLoopback(socket.get(), static_cast<std::uint16_t>(port)) != 0) {
      socket.reset();
    }
    return socket;
  };
  // Where the walk stands for the port that holder listens on: the port a
  // probe connect to it gets, or 0. The accepted end is closed at once, so
  // that the backlog never fills, and the probe ends with a reset, so that no
  // port stays taken.
  const auto probe = [](const Socket& holder, std::uint16_t port) {
    const Socket client(loopback::openSocket());
    if (!client.valid() || loopback::connectLoopback(client.get(), port) != 0 ||
        loopback::waitReadable(holder.get(), loopback::kPeerWaitMs) != 1) {
      return 0;
    }
    const Socket accepted(loopback::acceptConnection(holder.get()));
    loopback::setResetOnClose(client.get());
    return static_cast<int>(loopback::localPort(client.get()));
  };

  const auto start = Clock::now();
  int candidates = 0;
  int freePorts = 0;
  int probesFailed = 0;
  int attempts = 0;
  bool met = false;
  while (!met && candidates < kCandidates && secondsSince(start) < kTimeLimit) {
    ++candidates;
    const int port = 2 * pick(random);
    const auto target = static_cast<std::uint16_t>(port);
    Socket holder = bound(port);
    if (!holder.valid() || loopback::listenOn(holder.get(), 64) != 0) continue;
    ++freePorts;
    // Ports from the walk's place up to the target, held by index (port -
    // first) / 2 once bound.
    std::vector<Socket> held;
    int first = 0;
    bool ready = false;
    for (int probes = 0; probes < kProbesPerCandidate && !ready; ++probes) {
      const int position = probe(holder, target);
      if (position == 0) ++probesFailed;
      if (position == 0 || position >= port || port - position > kFarthest) break;
      if (held.empty()) {
        first = position + 2;
        held.resize(static_cast<std::size_t>((port - first) / 2));
      }
      ready = true;
      for (int between = std::max(first, position + 2); between < port; between += 2) {
        Socket& slot = held[static_cast<std::size_t>((between - first) / 2)];
        if (!slot.valid()) slot = bound(between);
        ready = ready && slot.valid();
      }
    }
    if (!ready) continue;
    holder.reset();

    ++attempts;
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_FALSE(connection.open("127.0.0.1", target)) << "port " << port << " connected";
    ASSERT_EQ(connection.lastError(), sock::kConnectionRefused) << "port " << port;
    met = loopback::hasSelfConnection(target);
    if (met) {
      std::printf("port %d: the open met itself and was refused (%d candidates, %.2f s)\n", port,
                  candidates, secondsSince(start));
    }
  }
  if (freePorts == 0) GTEST_SKIP() << "no free port among " << candidates << " candidates";
  if (!met) {
    GTEST_SKIP() << "no open met itself: " << attempts << " steered opens, all refused, among "
                 << candidates << " candidates, " << freePorts << " of them free (" << probesFailed
                 << " probe connects failed; " << secondsSince(start) << " s)";
  }
}

TEST_F(TcpConnectionTest, EachOpenStartsWithCloseReasonNone) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    waitUntilOpened();
    loopback::setResetOnClose(accepted.get());
  });
  connect();
  peer.join();
  receiveUntilClosed();
  ASSERT_EQ(connection.closeReason(), Reason::lost);

  const Listener refusing(/*listen=*/false);
  ASSERT_EQ(connection.startup(), 0);
  EXPECT_FALSE(connection.open("127.0.0.1", refusing.port()));
  EXPECT_EQ(connection.closeReason(), Reason::none) << "the lost connection was the one before";
  EXPECT_EQ(connection.lastError(), sock::kConnectionRefused);
}

struct ManyIpv6Case {
  const char* name;
  int ipv6;      // IPv6 answers before the one good IPv4 answer
  bool dropped;  // the IPv6 attempts hear nothing; else they are refused
};

class ManyIpv6Test : public PrivateNameTest, public ::testing::WithParamInterface<ManyIpv6Case> {};

TEST_P(ManyIpv6Test, TheIpv4AnswerIsTriedSecond) {
  if (!runsHere()) return;
  const ManyIpv6Case& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(useHosts("127.0.0.1 localhost\n", "timeout:5 attempts:1 edns0"));
  const Socket four = listenOn(false);
  ASSERT_TRUE(four.valid());
  const std::uint16_t port = portOf(four);
  // Addresses of our own on loopback, where nothing listens on the port.
  std::vector<std::string> answers;
  for (int i = 1; i <= c.ipv6; ++i) {
    answers.push_back("2001:db8:32::" + std::to_string(i));
    ASSERT_TRUE(loopback::privatens::ip(
        {"-6", "addr", "add", answers.back() + "/128", "dev", "lo", "nodad"}));
  }
  answers.emplace_back("127.0.0.1");
  const loopback::TestResolver resolver(answers);
  ASSERT_TRUE(resolver.running());
  // Every connection attempt to them counted, and dropped if so asked.
  ASSERT_TRUE(loopback::privatens::nft(
      "table inet wk32-many {\n"
      "  chain out { type filter hook output priority 0; ip6 daddr 2001:db8:32::/64 tcp dport " +
      std::to_string(port) + " tcp flags syn counter " + (c.dropped ? "drop" : "accept") +
      "; }\n}\n"));

  const auto start = Clock::now();
  ASSERT_TRUE(connection.openHost("wk32-many.test", port, 10'000)) << connection.lastError();
  const long long took = msSince(start);
  EXPECT_EQ(connection.peerName(), "127.0.0.1:" + std::to_string(port));
  EXPECT_GT(resolver.queries(), 0);
  // One IPv6 attempt before the IPv4 one: a quarter second when it hears
  // nothing (never the 16 quarters of a later place), at once when refused.
  EXPECT_LT(took, c.dropped ? 1500 : 1000);
  std::string listing;
  ASSERT_TRUE(loopback::privatens::nft("list table inet wk32-many\n", &listing));
  EXPECT_NE(listing.find("packets 1 "), std::string::npos) << listing;
  std::printf("%s: connected over IPv4 in %lld ms\n", c.name, took);
  EXPECT_TRUE(loopback::privatens::nft("delete table inet wk32-many\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ManyIpv6Test,
    ::testing::Values(ManyIpv6Case{"Dropped16", 16, true}, ManyIpv6Case{"Dropped20", 20, true},
                      ManyIpv6Case{"Refused16", 16, false}, ManyIpv6Case{"Refused20", 20, false}),
    [](const ::testing::TestParamInfo<ManyIpv6Case>& c) { return std::string(c.param.name); });

struct NameLikeCase {
  const char* host;
  bool resolved;  // a host name for the resolver; else refused as a number
};

class NumberLikeTest : public PrivateNameTest,
                       public ::testing::WithParamInterface<NameLikeCase> {};

TEST_P(NumberLikeTest, OnlyNumbersAreRefusedWithoutTheResolver) {
  if (!runsHere()) return;
  const NameLikeCase& c = GetParam();
  // The hosts file maps every one of them, numbers too.
  ASSERT_NO_FATAL_FAILURE(useHosts(std::string("127.0.0.1 localhost ") + c.host + "\n"));
  const loopback::TestResolver resolver(loopback::TestResolver::Mode::noSuchName);
  ASSERT_TRUE(resolver.running());
  const Socket four = listenOn(false);
  ASSERT_TRUE(four.valid());
  if (c.resolved) {
    ASSERT_TRUE(connection.openHost(c.host, portOf(four), 5000)) << connection.lastError();
    EXPECT_EQ(connection.peerName(), "127.0.0.1:" + std::to_string(portOf(four)));
  } else {
    EXPECT_FALSE(connection.openHost(c.host, portOf(four), 5000));
    EXPECT_EQ(connection.lastError(), sock::kHostNotFound);
  }
  EXPECT_EQ(resolver.queries(), 0);  // the hosts file answers names; numbers go nowhere
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, NumberLikeTest,
    ::testing::Values(NameLikeCase{"2b", true}, NameLikeCase{"1cafe", true},
                      NameLikeCase{"0ad", true}, NameLikeCase{"0x7f.a1", true},
                      NameLikeCase{"1.2.3.cafe", true}, NameLikeCase{"0xg1", true},
                      NameLikeCase{"127.1", false}, NameLikeCase{"0x7f.0.0.1", false},
                      NameLikeCase{"1.2.3", false}, NameLikeCase{"2130706433", false},
                      NameLikeCase{"0X7F.1", false}, NameLikeCase{"0x", false}),
    [](const ::testing::TestParamInfo<NameLikeCase>& c) {
      std::string name = std::to_string(c.index) + "_";
      for (const char ch : std::string(c.param.host)) {
        name += std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
      }
      return name;
    });

}  // namespace
}  // namespace wirekit
