// TcpListener against real clients on loopback: each family of listening address against
// IPv4 and IPv6 clients, port 0, one port per listener, the time outs, into without a
// start, a client that reset before it was taken, moves and child processes.
#include "wirekit/net/tcp_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>

#include "net/endpoint.h"
#include "net/socket_listen.h"
#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;

constexpr int kWaitMs = loopback::kPeerWaitMs;

// Whether this system has an IPv6 loopback address to use.
bool hasIpv6Loopback() {
  // Opening an IPv6 socket isn't proof enough, as the system may know the family and still have no
  // ::1 address. Binding to it settles that, and port 0 keeps the probe from clashing with a port
  // in use.
  const loopback::Socket probe(sock::openStreamSocket(AF_INET6));
  return probe.valid() && loopback::bindLoopbackIpv6(probe.get(), 0) == 0;
}

// Gives each test a listener and both ends of a connection, each with a start of its own. The
// server needs one although it never connects itself, because accept() refuses a connection object
// that holds none.
class TcpListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listener.startup(), 0);
    ASSERT_EQ(client.startup(), 0);
    ASSERT_EQ(server.startup(), 0);
  }
  void TearDown() override {
    client.cleanup();
    server.cleanup();
    listener.cleanup();
  }

  TcpListener listener;
  TcpConnection client;
  TcpConnection server;
};

// One listening address and which loopback clients are expected to get through to it. The name
// serves as the test's suffix, since GoogleTest allows no dots or colons there.
struct FamilyCase {
  const char* name;
  const char* listenOn;
  bool takesIpv4;
  bool takesIpv6;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const FamilyCase& c, std::ostream* out) {
  *out << c.name;
}

class ListenerFamilyTest : public TcpListenerTest,
                           public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(ListenerFamilyTest, TakesTheClientsOfItsFamiliesAndNamesThem) {
  const FamilyCase& c = GetParam();
  const bool ipv6 = hasIpv6Loopback();
  // A colon marks an IPv6 literal. The empty host has none, so its case still runs on a system
  // without IPv6 and there covers the fallback to the IPv4 addresses.
  if (!ipv6 && std::string(c.listenOn).find(':') != std::string::npos) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  ASSERT_TRUE(listener.listen(c.listenOn, 0, 16)) << listener.errorCode().message();
  ASSERT_NE(listener.port(), 0);
  // The last member is the start of the peer name expected on the server's side, up to the colon
  // before the port, which differs from run to run.
  struct Client {
    const char* address;
    bool taken;
    const char* named;
  };
  const Client clients[] = {{"127.0.0.1", c.takesIpv4, "127.0.0.1:"},
                            {"::1", c.takesIpv6 && ipv6, "[::1]:"}};
  for (const Client& each : clients) {
    if (!ipv6 && std::string(each.address) == "::1") continue;
    SCOPED_TRACE(each.address);
    const bool opened = client.openHost(each.address, listener.port(), kWaitMs);
    // A client of the other family finds nobody at that address and port, so it must be refused
    // outright; a time out would not do.
    if (!each.taken) {
      EXPECT_FALSE(opened);
      EXPECT_TRUE(client.errorCode() == std::errc::connection_refused)
          << client.errorCode().message();
      ASSERT_EQ(client.startup(), 0);
      continue;
    }
    ASSERT_TRUE(opened) << client.errorCode().message();
    ASSERT_TRUE(listener.accept(server, kWaitMs)) << listener.errorCode().message();
    EXPECT_FALSE(listener.errorCode());
    EXPECT_TRUE(server.isOpen());
    EXPECT_EQ(server.closeReason(), Reason::none);
    // The names cross over: what one end calls its peer is what the other calls itself. With the
    // empty host this also checks the unmapping, as an IPv4 client must not show up as an IPv6
    // one.
    EXPECT_EQ(server.peerName(), client.localName());
    EXPECT_EQ(server.localName(), client.peerName());
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(server.peerName().rfind(each.named, 0), 0U) << server.peerName();
    EXPECT_EQ(loopback::noDelay(server.socketHandle), 1);
    // Non-blocking: nothing has come, and receive says so at once.
    EXPECT_TRUE(server.receive().empty());
    EXPECT_TRUE(server.wouldBlock());
    ASSERT_EQ(client.sendAll("ping", kWaitMs), 4U);
    std::string got;
    EXPECT_EQ(server.receiveExactly(got, 4, kWaitMs), 4U);
    EXPECT_EQ(got, "ping");
    ASSERT_EQ(server.sendAll("pong", kWaitMs), 4U);
    got.clear();
    EXPECT_EQ(client.receiveExactly(got, 4, kWaitMs), 4U);
    EXPECT_EQ(got, "pong");
    // Both ends are closed so that the next client in the loop begins with a fresh connection to
    // the same listener.
    client.close();
    server.close();
  }
}

// The empty host is the only row that takes both families; "::" binds the same address but must
// turn IPv4 clients away.
INSTANTIATE_TEST_SUITE_P(Addresses, ListenerFamilyTest,
                         ::testing::Values(FamilyCase{"EveryAddress", "", true, true},
                                           FamilyCase{"EveryIpv4Address", "0.0.0.0", true, false},
                                           FamilyCase{"EveryIpv6Address", "::", false, true},
                                           FamilyCase{"Ipv4Loopback", "127.0.0.1", true, false},
                                           FamilyCase{"Ipv6Loopback", "::1", false, true},
                                           FamilyCase{"Ipv6LoopbackInBrackets", "[::1]", false,
                                                      true}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TcpListenerTest, PortZeroGetsAPortOfItsOwnAndCloseGivesItUp) {
  EXPECT_EQ(listener.port(), 0);
  TcpListener other;
  ASSERT_EQ(other.startup(), 0);
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  // Both listeners are open at the same time here, so the system can't hand out one port twice and
  // the two numbers have to differ.
  ASSERT_TRUE(other.listen("127.0.0.1", 0, 4));
  EXPECT_NE(listener.port(), 0);
  EXPECT_NE(other.port(), 0);
  EXPECT_NE(listener.port(), other.port());
  listener.close();
  EXPECT_FALSE(listener.isOpen());
  EXPECT_EQ(listener.port(), 0);
  other.cleanup();
}

TEST_F(TcpListenerTest, TwoListenersNeverShareAPort) {
  // The empty host holds the port for IPv4 as well, so the two IPv4 hosts below must collide with
  // it just as a second empty host does.
  ASSERT_TRUE(listener.listen("", 0, 4));
  const std::uint16_t port = listener.port();
  TcpListener second;
  ASSERT_EQ(second.startup(), 0);
  for (const char* host : {"", "127.0.0.1", "0.0.0.0"}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(second.listen(host, port, 4));
#ifdef _WIN32
    // Winsock (Wine's, at least) refuses a port held exclusively as access denied.
    EXPECT_TRUE(second.errorCode() == std::errc::address_in_use ||
                second.errorCode() == std::errc::permission_denied)
        << second.errorCode().message();
#else
    EXPECT_TRUE(second.errorCode() == std::errc::address_in_use) << second.errorCode().message();
#endif
    EXPECT_FALSE(second.isOpen());
  }
  // Once the first is gone, the port is free.
  listener.close();
  // The same object is used again after three failures, which shows that a failed listen() leaves
  // its start in place and its socket closed.
  EXPECT_TRUE(second.listen("", port, 4)) << second.errorCode().message();
  EXPECT_EQ(second.port(), port);
  second.cleanup();
}

TEST_F(TcpListenerTest, APortWhoseConnectionWaitsInTimeWaitIsTakenAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "exclusive ports on Windows wait for their old connections";
#else
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  const std::uint16_t port = listener.port();
  ASSERT_TRUE(client.open("127.0.0.1", port, kWaitMs));
  ASSERT_TRUE(listener.accept(server, kWaitMs));
  // The server's side closes first, so its end of the old connection waits in TIME_WAIT.
  server.close();
  // The end of the stream makes the socket readable, and the empty receive with peerShutdown
  // confirms that the server closed in order and not by a reset, which would leave no TIME_WAIT
  // behind.
  ASSERT_TRUE(client.waitReadable(kWaitMs));
  EXPECT_TRUE(client.receive().empty());
  EXPECT_EQ(client.closeReason(), Reason::peerShutdown);
  // From here only the old connection still occupies the port. Listening on it again depends on
  // the port rules set before the bind; without address reuse the system would report the address
  // as in use.
  listener.close();
  EXPECT_TRUE(listener.listen("127.0.0.1", port, 4)) << listener.errorCode().message();
#endif
}

TEST_F(TcpListenerTest, AcceptTimesOutWhenNoClientComes) {
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  // Zero is the pure poll and 50 a real wait. The second round runs on the same listener, so a
  // time out must not close it.
  for (const int timeoutMs : {0, 50}) {
    const auto start = Clock::now();
    EXPECT_FALSE(listener.accept(server, timeoutMs));
    const auto waited = Clock::now() - start;
    EXPECT_EQ(listener.lastError(), sock::kTimedOut);
    EXPECT_TRUE(listener.errorCode() == std::errc::timed_out);
    // Only the lower bound is checked, because a busy machine may wake the test later than asked.
    EXPECT_GE(waited, std::chrono::milliseconds(timeoutMs));
    EXPECT_FALSE(server.isOpen());
    EXPECT_TRUE(listener.isOpen());
  }
}

TEST_F(TcpListenerTest, IntoWithoutAStartIsRefusedAndTheClientWaitsForTheNext) {
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  // The connection completes without accept(), since the system finishes the handshake and keeps
  // the client in the backlog.
  ASSERT_TRUE(client.open("127.0.0.1", listener.port(), kWaitMs));
  TcpConnection unstarted;
  EXPECT_FALSE(listener.accept(unstarted, kWaitMs));
  EXPECT_EQ(listener.lastError(), sock::kNotStarted);
  EXPECT_EQ(listener.errorCode().message(), "the socket library is not started");
  EXPECT_FALSE(unstarted.isOpen());
  // Getting the same client now proves that the refused call took nothing from the backlog.
  ASSERT_TRUE(listener.accept(server, kWaitMs));
  EXPECT_EQ(server.peerName(), client.localName());
}

TEST_F(TcpListenerTest, WithoutAStartOrAnAddressListenFails) {
  TcpListener unstarted;
  EXPECT_FALSE(unstarted.listen("127.0.0.1", 0, 4));
  EXPECT_EQ(unstarted.lastError(), sock::kNotStarted);
  EXPECT_FALSE(unstarted.isOpen());
  // A host name, a shortened IPv4 form, a zone suffix, an unclosed bracket and an address of five
  // parts: each must be refused as text, with no name lookup and no socket left open.
  for (const char* host : {"localhost", "127.1", "::1%lo", "[::1", "1.2.3.4.5"}) {
    SCOPED_TRACE(host);
    EXPECT_FALSE(listener.listen(host, 0, 4));
    EXPECT_EQ(listener.lastError(), sock::kInvalidArgument);
    EXPECT_FALSE(listener.isOpen());
  }
  // Without a socket, accept returns at once and changes nothing.
  EXPECT_FALSE(listener.accept(server, kWaitMs));
  EXPECT_EQ(listener.lastError(), sock::kInvalidArgument);
}

TEST_F(TcpListenerTest, AClientThatResetBeforeItWasTakenIsPassedOver) {
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  TcpConnection quitter;
  ASSERT_EQ(quitter.startup(), 0);
  ASSERT_TRUE(quitter.open("127.0.0.1", listener.port(), kWaitMs));
  // With this set, closing sends a reset in place of the orderly end, so the connection is already
  // dead while it waits to be accepted.
  ASSERT_EQ(loopback::setResetOnClose(quitter.socketHandle), 0);
  quitter.cleanup();
  // This client queues up second. Whether the system drops the reset one itself or hands it over,
  // accept() has to come back with this one.
  ASSERT_TRUE(client.open("127.0.0.1", listener.port(), kWaitMs));
  ASSERT_TRUE(listener.accept(server, kWaitMs)) << listener.errorCode().message();
  EXPECT_EQ(server.peerName(), client.localName());
  EXPECT_FALSE(listener.errorCode());
}

TEST_F(TcpListenerTest, AListenerMovesWithItsSocketAndStart) {
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  const std::uint16_t port = listener.port();
  // The start travels with the socket, so the old object can neither listen nor release anything
  // until startup() is called on it again, as happens further down.
  TcpListener moved(std::move(listener));
  EXPECT_FALSE(listener.isOpen());  // NOLINT(bugprone-use-after-move): moved-from state
  EXPECT_EQ(listener.port(), 0);    // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.port(), port);
  ASSERT_TRUE(client.open("127.0.0.1", port, kWaitMs));
  ASSERT_TRUE(moved.accept(server, kWaitMs));

  // Assigning onto an open listener closes its socket: its port is free again.
  TcpListener other;
  ASSERT_EQ(other.startup(), 0);
  ASSERT_TRUE(other.listen("127.0.0.1", 0, 4));
  const std::uint16_t otherPort = other.port();
  // The target holds a socket and a start of its own here; both are given back before it takes
  // over those of the source.
  other = std::move(moved);
  EXPECT_EQ(other.port(), port);
  ASSERT_EQ(listener.startup(), 0);
  EXPECT_TRUE(listener.listen("127.0.0.1", otherPort, 4)) << listener.errorCode().message();
  // Releases the start that came from the fixture's listener by way of two moves. The one the
  // listener took anew is left to TearDown.
  other.cleanup();
}

// The handle of the socket that listens on 127.0.0.1:port, found among the process's
// handles (the listener keeps its own to itself).
sock::SocketHandle listeningHandle(std::uint16_t port) {
#ifdef _WIN32
  // Windows handle values are multiples of four, so the numbers between them can be left out.
  constexpr std::uintptr_t kStep = 4;
  constexpr std::uintptr_t kLast = 1U << 16;
#else
  constexpr std::uintptr_t kStep = 1;
  constexpr std::uintptr_t kLast = 4096;
#endif
  for (std::uintptr_t value = kStep; value < kLast; value += kStep) {
    const auto handle = static_cast<sock::SocketHandle>(value);
    sock::Endpoint local;
    sock::Endpoint peer;
    // A listening socket has a local address but no peer. The last condition thus rules out
    // accepted sockets, which share the listener's port; values that are no socket already fail
    // the first.
    if (sock::localAddress(handle, local) == 0 && local.family() == AF_INET &&
        sock::endpointPort(local) == port && sock::peerAddress(handle, peer) != 0) {
      return handle;
    }
  }
  return sock::kInvalidSocket;
}

TEST_F(TcpListenerTest, NeitherTheListenerNorItsClientsGoToAChildProcess) {
  ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
  const sock::SocketHandle listening = listeningHandle(listener.port());
  ASSERT_NE(listening, sock::kInvalidSocket);
  ASSERT_TRUE(client.open("127.0.0.1", listener.port(), kWaitMs));
  ASSERT_TRUE(listener.accept(server, kWaitMs));
  // The probe gets the handle as text on its command line, so it is written out as a plain number.
  const auto number = [](sock::SocketHandle handle) {
    return std::to_string(static_cast<unsigned long long>(handle));
  };
  // The control for the two checks below: an inheritable copy must be seen by the child, giving 0.
  // Without it, a probe that never finds a socket would answer 1 each time and the test would pass
  // for nothing.
  const loopback::Socket copy(loopback::inheritableCopy(listening));
  ASSERT_TRUE(copy.valid());
  EXPECT_EQ(loopback::runBesideSelf(WIREKIT_INHERIT_PROBE, number(copy.get())), 0)
      << "the probe does not see an inherited socket";
  EXPECT_EQ(loopback::runBesideSelf(WIREKIT_INHERIT_PROBE, number(listening)), 1)
      << "the child inherited the listening socket";
  EXPECT_EQ(loopback::runBesideSelf(WIREKIT_INHERIT_PROBE, number(server.socketHandle)), 1)
      << "the child inherited an accepted socket";
}

}  // namespace
}  // namespace wirekit
