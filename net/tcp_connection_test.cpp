// TcpConnection against a real peer on 127.0.0.1: a listening socket whose
// accepted end is driven from a helper thread.
#include "wirekit/net/tcp_connection.h"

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
#include <thread>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes 0..250 over and over, so zero bytes turn up every 251.
std::string patternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class TcpConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_NE(listener.port(), 0);
  }

  void TearDown() override {
    if (connection.isOpen()) connection.cleanup();
  }

  // startup and open against the listener.
  void connect() {
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
    ASSERT_TRUE(connection.isOpen());
  }

  // Polls receive until the connection's peer has nothing more to give or
  // count bytes came; every chunk goes to chunks.
  std::string receiveAtLeast(std::size_t count, std::vector<std::size_t>* chunks = nullptr) {
    std::string got;
    loopback::pollUntil([&] {
      const std::string chunk = connection.receive();
      if (!chunk.empty() && chunks != nullptr) chunks->push_back(chunk.size());
      got += chunk;
      return got.size() >= count || !connection.isOpen();
    });
    return got;
  }

  // Waits for the next receive to have something to report: bytes, shutdown or reset.
  [[nodiscard]] bool waitForPeer() { return connection.waitReadable(loopback::kPeerWaitMs); }

  // What a client that never spins does: waitReadable between receives until
  // the connection ends (or a wait of kPeerWaitMs goes by with nothing).
  std::string receiveUntilClosed(int* receives = nullptr) {
    std::string got;
    while (connection.isOpen() && connection.waitReadable(loopback::kPeerWaitMs)) {
      got += connection.receive();
      if (receives != nullptr) ++*receives;
    }
    return got;
  }

  loopback::LibraryGuard library;
  Listener listener;
  TcpConnection connection;
};

TEST_F(TcpConnectionTest, ReceiveWithNothingPendingReturnsEmptyAndStaysUsable) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    // Answer only once the client says it looked at an idle socket.
    if (loopback::receiveUpTo(accepted.get(), 4) == "idle")
      loopback::sendAll(accepted.get(), "ping");
  });
  connect();

  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.wouldBlock()) << "the socket should be non-blocking";
  EXPECT_TRUE(sock::isWouldBlock(connection.lastError()));
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);

  ASSERT_EQ(connection.send("idle"), 4);
  EXPECT_EQ(receiveAtLeast(4), "ping");
  EXPECT_TRUE(connection.isOpen());
}

TEST_F(TcpConnectionTest, ReceiveKeepsZeroBytes) {
  const std::string sent("ab\0cd\0", 6);
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::sendAll(accepted.get(), sent);
    loopback::receiveUpTo(accepted.get(), 1);  // hold the stream open until the client is done
  });
  connect();
  ASSERT_TRUE(loopback::pollUntil([&] {
    return loopback::pendingBytes(connection.socketHandle) == static_cast<int>(sent.size());
  }));

  EXPECT_EQ(connection.receive(), sent);
  connection.close();
}

TEST_F(TcpConnectionTest, ReceiveTakesTheWholeLimitInOneCall) {
  const std::string sent = patternBytes(TcpConnection::kReceiveLimit);
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    if (loopback::receiveUpTo(accepted.get(), 1) != "r") return;
    loopback::sendAll(accepted.get(), sent);
    loopback::receiveUpTo(accepted.get(), 1);
  });
  connect();
  // The default receive room can be less than the limit, and all of it must be
  // able to wait unread; the peer sends only once the room is there.
  ASSERT_EQ(
      loopback::setReceiveBufferSize(connection.socketHandle, 4 * TcpConnection::kReceiveLimit), 0);
  ASSERT_EQ(connection.send("r"), 1);
  ASSERT_TRUE(loopback::pollUntil([&] {
    return loopback::pendingBytes(connection.socketHandle) == static_cast<int>(sent.size());
  })) << "only "
      << loopback::pendingBytes(connection.socketHandle) << " bytes arrived";

  const std::string got = connection.receive();
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
  connection.close();
}

TEST_F(TcpConnectionTest, ReceiveSplitsMoreThanTheLimitOverSeveralCalls) {
  const std::string sent = patternBytes(3 * TcpConnection::kReceiveLimit + 4321);
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::sendAll(accepted.get(), sent);
    loopback::receiveUpTo(accepted.get(), 1);
  });
  connect();

  std::vector<std::size_t> chunks;
  const std::string got = receiveAtLeast(sent.size(), &chunks);
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_EQ(got, sent);
  EXPECT_GE(chunks.size(), 4U);
  for (const std::size_t size : chunks) EXPECT_LE(size, TcpConnection::kReceiveLimit);
  connection.close();
}

// How the peer leaves: an orderly shutdown, or a reset.
class PeerGoneTest : public TcpConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PeerGoneTest, OneReceiveClosesTheConnectionAndSendFails) {
  const bool reset = GetParam();
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    if (reset) loopback::setResetOnClose(accepted.get());
  });
  connect();
  peer.join();
  ASSERT_TRUE(waitForPeer());

  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.socketHandle, sock::kInvalidSocket);
  EXPECT_EQ(connection.closeReason(), reset ? Reason::lost : Reason::peerShutdown);
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.receive(), "");
  connection.close();  // nothing to do, and harmless
  EXPECT_EQ(connection.closeReason(), reset ? Reason::lost : Reason::peerShutdown);
  EXPECT_EQ(connection.cleanup(), 0);
}

INSTANTIATE_TEST_SUITE_P(Peer, PeerGoneTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Reset" : "OrderlyShutdown";
                         });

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

TEST_F(TcpConnectionTest, EmptySendReturnsZeroAndSendsNothing) {
  std::string peerGot;
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    peerGot = loopback::receiveUpTo(accepted.get(), 5);
  });
  connect();

  EXPECT_EQ(connection.send(""), 0);
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.send("after"), 5);
  peer.join();
  EXPECT_EQ(peerGot, "after");
}

TEST_F(TcpConnectionTest, WritesToAPeerThatWentAwayFailOnceAndCloseTheConnection) {
  loopback::PeerThread peer([&] { Socket accepted = listener.accept(); });
  connect();
  peer.join();
  ASSERT_TRUE(waitForPeer());  // its shutdown has arrived; we do not receive it

  // The first write may still be accepted; the peer answers it with a reset,
  // and the write after that fails, which is where a signal would strike. That
  // failure means the stream is gone, so it closes the connection.
  const std::string block(1024, 'x');
  ASSERT_TRUE(loopback::pollUntil([&] { return connection.send(block) == sock::kSocketError; }));
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  EXPECT_TRUE(sock::isConnectionGone(connection.lastError())) << connection.lastError();
  EXPECT_EQ(connection.send(block), sock::kSocketError);
  EXPECT_EQ(connection.sendAll(block, loopback::kPeerWaitMs), 0U);
}

TEST_F(TcpConnectionTest, OpenAgainClosesTheSocketItHolds) {
  bool firstEnded = false;
  std::string secondGot;
  loopback::PeerThread peer([&] {
    Socket first = listener.accept();
    Socket second = listener.accept();
    // The first connection must come to an orderly end without any bytes.
    char byte = 0;
    firstEnded = first.valid() && sock::waitReadable(first.get(), loopback::kPeerWaitMs) == 1 &&
                 sock::receiveBytes(first.get(), &byte, 1) == 0;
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

// --- Waiting

// A wait that spins would use about as much processor time as it takes; a real
// one next to nothing. Generous, since the peer thread and the system's own
// threads count too.
constexpr double kIdleCpuShare = 0.25;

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

TEST_F(TcpConnectionTest, ATricklingPeerCostsOneReceiveForEachArrival) {
  constexpr int kBytes = 200;
  const std::string sent = patternBytes(kBytes);
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    for (const char byte : sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!loopback::sendAll(accepted.get(), std::string_view(&byte, 1))) return;
    }
  });
  connect();

  const double cpuBefore = loopback::processCpuSeconds();
  const auto start = Clock::now();
  int receives = 0;
  const std::string got = receiveUntilClosed(&receives);
  const double took = secondsSince(start);
  const double cpu = loopback::processCpuSeconds() - cpuBefore;

  EXPECT_EQ(got, sent);
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  // One receive per arrival and one for the end at most: never a busy loop.
  EXPECT_LE(receives, kBytes + 1);
  EXPECT_LT(cpu, kIdleCpuShare * took) << cpu << " s of processor time in " << took << " s";
}

// --- sendAll

TEST_F(TcpConnectionTest, SendAllCarriesTenMegabytesThroughASlowEcho) {
  const std::string sent = patternBytes(std::size_t{10} << 20);
  std::string peerGot;
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    // Read slowly, so that sendAll meets a full send buffer many times, then
    // send everything back.
    char chunk[32768];
    while (peerGot.size() < sent.size() &&
           sock::waitReadable(accepted.get(), loopback::kPeerWaitMs) == 1) {
      const int n = sock::receiveBytes(accepted.get(), chunk, sizeof chunk);
      if (n <= 0) break;
      peerGot.append(chunk, static_cast<std::size_t>(n));
      if (peerGot.size() % (std::size_t{1} << 20) < sizeof chunk) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    loopback::sendAll(accepted.get(), peerGot);
  });
  connect();

  ASSERT_EQ(connection.sendAll(sent, 60'000), sent.size());
  EXPECT_TRUE(connection.isOpen());
  const std::string echoed = receiveUntilClosed();
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  peer.join();
  EXPECT_TRUE(peerGot == sent) << peerGot.size() << " of " << sent.size()
                               << " bytes reached the peer";
  EXPECT_TRUE(echoed == sent) << echoed.size() << " of " << sent.size() << " bytes came back";
}

TEST_F(TcpConnectionTest, SendAllStopsAtTheDeadlineWhenThePeerDoesNotRead) {
  std::atomic<bool> done{false};
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  connect();

  const std::string sent = patternBytes(std::size_t{64} << 20);
  const auto start = Clock::now();
  const std::size_t accepted = connection.sendAll(sent, 400);
  const double took = secondsSince(start);
  done = true;

  EXPECT_GT(accepted, 0U);
  EXPECT_LT(accepted, sent.size());
  EXPECT_GE(took, 0.35);
  EXPECT_LT(took, 5.0);
  EXPECT_TRUE(connection.isOpen());
  EXPECT_TRUE(connection.wouldBlock())
      << "a full send buffer, not a failure: " << connection.lastError();
  EXPECT_EQ(connection.closeReason(), Reason::none);
}

// --- How a download ends: the peer sends part of what it promised, then
// --- shuts down in order or resets.

class DownloadEndTest : public TcpConnectionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(DownloadEndTest, CloseReasonTellsAResetFromAnOrderlyEnd) {
  const bool reset = GetParam();
  const std::string sent = patternBytes(std::size_t{3} << 20);
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::sendAll(accepted.get(), sent);
    if (reset) loopback::setResetOnClose(accepted.get());
  });
  connect();

  const std::string got = receiveUntilClosed();
  EXPECT_FALSE(connection.isOpen());
  if (reset) {
    EXPECT_EQ(connection.closeReason(), Reason::lost);
    // Not overwritten by the close that followed.
    EXPECT_EQ(connection.lastError(), sock::kConnectionReset);
    EXPECT_LE(got.size(), sent.size());
  } else {
    EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Peer, DownloadEndTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Reset" : "OrderlyShutdown";
                         });

// --- Closing with the peer's bytes unread: close resets and may drop what
// --- send accepted; closeGracefully delivers all of it.

class CloseWithUnreadInputTest : public TcpConnectionTest,
                                 public ::testing::WithParamInterface<bool> {};

TEST_P(CloseWithUnreadInputTest, OnlyAGracefulCloseDeliversEverything) {
  const bool graceful = GetParam();
  const std::string sent = patternBytes(std::size_t{2} << 20);
  std::string peerGot;
  bool orderlyEnd = false;
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::sendAll(accepted.get(), std::string(1000, 'u'));  // never read by the client
    char chunk[16384];
    while (sock::waitReadable(accepted.get(), loopback::kPeerWaitMs) == 1) {
      const int n = sock::receiveBytes(accepted.get(), chunk, sizeof chunk);
      if (n <= 0) {
        orderlyEnd = n == 0 && sock::endOfStreamError(accepted.get()) == 0;
        break;
      }
      peerGot.append(chunk, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  connect();
  ASSERT_TRUE(
      loopback::pollUntil([&] { return loopback::pendingBytes(connection.socketHandle) > 0; }));
  ASSERT_EQ(connection.sendAll(sent, loopback::kPeerWaitMs), sent.size());

  if (graceful) {
    EXPECT_TRUE(connection.closeGracefully(loopback::kPeerWaitMs));
  } else {
    connection.close();
  }
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::local);
  peer.join();
  if (graceful) {
    EXPECT_TRUE(orderlyEnd);
    EXPECT_TRUE(peerGot == sent) << peerGot.size() << " of " << sent.size() << " bytes";
  } else {
    EXPECT_FALSE(orderlyEnd) << "close with unread input resets the connection";
  }
}

INSTANTIATE_TEST_SUITE_P(Close, CloseWithUnreadInputTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Gracefully" : "Plain";
                         });

TEST_F(TcpConnectionTest, CloseGracefullyGivesUpWhenThePeerNeverShutsDown) {
  std::atomic<bool> done{false};
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    // Keeps talking and never ends its side.
    while (!done.load()) {
      if (!loopback::sendAll(accepted.get(), "chatter")) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  connect();

  const auto start = Clock::now();
  EXPECT_FALSE(connection.closeGracefully(300));
  const double took = secondsSince(start);
  done = true;
  EXPECT_GE(took, 0.25);
  EXPECT_LT(took, 5.0);
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::local);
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
    Socket socket(sock::openTcpSocket());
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
    const Socket client(sock::openTcpSocket());
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = sock::toNetworkOrder(port);
    if (!client.valid() || !sock::parseIpv4("127.0.0.1", target.sin_addr) ||
        sock::connectTo(client.get(), target) != 0 ||
        sock::waitReadable(holder.get(), loopback::kPeerWaitMs) != 1) {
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

TEST_F(TcpConnectionTest, EachOpenStartsWithCloseReasonNone) {
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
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

// --- The appending receive

TEST_F(TcpConnectionTest, TheAppendingReceiveDeliversWhatTheStringOneDoes) {
  const std::string sent = patternBytes(5 * TcpConnection::kReceiveLimit + 4321);
  std::atomic<bool> done{false};
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::sendAll(accepted.get(), sent);
    // The end only once the client has looked at an idle connection.
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  connect();

  // The two take turns on one stream; the buffer keeps what was in it.
  std::string buffer = "kept";
  std::string got;
  bool appending = false;
  std::size_t appendingCalls = 0;
  while (got.size() < sent.size() && connection.waitReadable(loopback::kPeerWaitMs)) {
    if (appending) {
      const std::size_t before = buffer.size();
      const std::size_t count = connection.receive(buffer);
      ASSERT_EQ(buffer.size(), before + count);
      EXPECT_LE(count, TcpConnection::kReceiveLimit);
      got.append(buffer, before, count);
      ++appendingCalls;
    } else {
      const std::string chunk = connection.receive();
      EXPECT_LE(chunk.size(), TcpConnection::kReceiveLimit);
      got += chunk;
    }
    appending = !appending;
  }
  EXPECT_GE(appendingCalls, 1U);
  ASSERT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the bytes differ";
  EXPECT_EQ(buffer.substr(0, 4), "kept");

  const std::string before = buffer;
  EXPECT_EQ(connection.receive(buffer), 0U);
  EXPECT_TRUE(connection.wouldBlock());
  EXPECT_TRUE(connection.isOpen());
  EXPECT_TRUE(buffer == before) << "an empty receive changed the buffer";
  done = true;
  ASSERT_TRUE(waitForPeer());
  EXPECT_EQ(connection.receive(buffer), 0U);
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  EXPECT_EQ(connection.receive(buffer), 0U);
  EXPECT_TRUE(buffer == before);
}

// A fresh connection per case whose peer sends `reply` once asked, all of it
// waiting unread before the receive under test.
class PendingReply {
 public:
  PendingReply(const Listener& listener, const std::string& reply)
      : peer([&listener, &reply, this] {
          const Socket accepted = listener.accept();
          if (loopback::receiveUpTo(accepted.get(), 1) != "r") return;
          loopback::sendAll(accepted.get(), reply);
          while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }) {
    if (connection.startup() != 0 || !connection.open("127.0.0.1", listener.port())) return;
    loopback::setReceiveBufferSize(connection.socketHandle, 4 * TcpConnection::kReceiveLimit);
    if (connection.send("r") != 1) return;
    ready = loopback::pollUntil([&] {
      return loopback::pendingBytes(connection.socketHandle) == static_cast<int>(reply.size());
    });
  }
  ~PendingReply() {
    done = true;
    connection.cleanup();
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  TcpConnection connection;
  bool ready = false;

 private:
  std::atomic<bool> done{false};
  loopback::PeerThread peer;
};

// Small results come in a string of about their own size, large ones in the
// string recv wrote into; either holds exactly the bytes that came.
TEST_F(TcpConnectionTest, TheReturnedStringHoldsExactlyWhatCame) {
  for (const std::size_t size :
       {std::size_t{1}, std::size_t{321}, std::size_t{2048}, std::size_t{2049},
        std::size_t{100'000}, TcpConnection::kReceiveLimit}) {
    SCOPED_TRACE(size);
    const std::string sent = patternBytes(size);
    PendingReply pending(listener, sent);
    ASSERT_TRUE(pending.ready);
    const std::string got = pending.connection.receive();
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes differ";
    // A small reply must not keep room for a whole receive.
    if (size <= 2048) {
      EXPECT_LT(got.capacity(), 4096U);
    }
  }
}

// Whatever room into has, the bytes before stay, exactly what came follows,
// room enough is written into without growing, and too little room never
// leaves into holding room for a whole receive after a small reply.
TEST_F(TcpConnectionTest, TheAppendingReceiveKeepsEveryEarlierByte) {
  struct Case {
    const char* name;
    std::size_t kept;   // bytes in into before the receive
    std::size_t spare;  // room reserved after them
    std::size_t reply;
  };
  const Case cases[] = {
      {"small reply into room", 100, TcpConnection::kReceiveLimit, 321},
      {"full receive into room", 7, TcpConnection::kReceiveLimit + 9, TcpConnection::kReceiveLimit},
      {"small reply, little room", 100, 10, 321},
      {"small reply, empty buffer", 0, 0, 321},
      {"large reply, little room", 5000, 100, 100'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sent = patternBytes(c.reply);
    PendingReply pending(listener, sent);
    ASSERT_TRUE(pending.ready);
    std::string into(c.kept, 'k');
    into.reserve(c.kept + c.spare);
    const std::string before = into;
    const std::size_t capacity = into.capacity();
    const char* const data = into.data();

    EXPECT_EQ(pending.connection.receive(into), c.reply);
    ASSERT_EQ(into.size(), c.kept + c.reply);
    EXPECT_TRUE(into.compare(0, c.kept, before) == 0) << "an earlier byte changed";
    EXPECT_TRUE(into.compare(c.kept, c.reply, sent) == 0) << "the bytes differ";
    if (capacity - c.kept >= TcpConnection::kReceiveLimit) {
      EXPECT_EQ(into.capacity(), capacity);
      EXPECT_EQ(into.data(), data);
    }
    if (c.kept + c.spare + c.reply < 4096) {
      EXPECT_LT(into.capacity(), 4096U);
    }
  }
}

// --- closeGracefully and a peer that ended first

// The peer shuts its side down first, reads 1 KiB of what comes and stops:
// its orderly end was not an answer to ours, so it proves nothing about what
// we sent.
TEST_F(TcpConnectionTest, CloseGracefullyIsFalseWhenThePeerEndedFirst) {
  std::atomic<bool> done{false};
  std::size_t peerRead = 0;
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    sock::shutdownSending(accepted.get());
    peerRead = loopback::receiveUpTo(accepted.get(), 1024).size();
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  connect();
  ASSERT_TRUE(waitForPeer());  // the peer's end is here, unread
  const std::string sent = patternBytes(std::size_t{1} << 20);
  EXPECT_GT(connection.sendAll(sent, 2000), 0U);

  EXPECT_FALSE(connection.closeGracefully(loopback::kPeerWaitMs));
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  done = true;
  peer.join();
  EXPECT_EQ(peerRead, 1024U);
}

// --- Urgent data

// One urgent byte from the peer while our send buffer is full must not turn
// the wait for room into a loop that returns at once.
TEST_F(TcpConnectionTest, UrgentDataDoesNotMakeAFullSendBufferSpin) {
  std::atomic<bool> sentUrgent{false};
  std::atomic<bool> done{false};
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    sentUrgent = loopback::sendUrgentByte(accepted.get(), '!') == 1;
    // Reads nothing, so that the client's send buffer fills.
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  connect();
  ASSERT_TRUE(loopback::pollUntil([&] { return sentUrgent.load(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // for the byte to land

  const std::string sent = patternBytes(std::size_t{64} << 20);
  const double cpuBefore = loopback::processCpuSeconds();
  const auto start = Clock::now();
  const std::size_t accepted = connection.sendAll(sent, 1000);
  const double took = secondsSince(start);
  const double cpu = loopback::processCpuSeconds() - cpuBefore;

  EXPECT_LT(accepted, sent.size());
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 10.0);
  EXPECT_TRUE(connection.wouldBlock()) << "error " << connection.lastError();
  EXPECT_LT(cpu, kIdleCpuShare * took) << cpu << " s of processor time in " << took << " s";
  // The buffer is still full and the urgent byte still unread: no room came.
  EXPECT_FALSE(connection.waitWritable(200)) << "the urgent byte woke a wait for room";
  // Nor is it a byte for receive.
  EXPECT_FALSE(connection.waitReadable(0));
  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(connection.isOpen());
  done = true;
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

}  // namespace
}  // namespace wirekit
