// send, sendAll and both receives against a real peer on 127.0.0.1: what one
// call takes and delivers, how a download ends, and waiting for room.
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
using loopback::patternBytes;
using loopback::secondsSince;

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
  EXPECT_TRUE(loopback::isWouldBlock(connection.lastError()));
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
    if (reset) {
      waitUntilOpened();
      loopback::setResetOnClose(accepted.get());
    }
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
  EXPECT_TRUE(loopback::isConnectionGone(connection.lastError())) << connection.lastError();
  EXPECT_EQ(connection.send(block), sock::kSocketError);
  EXPECT_EQ(connection.sendAll(block, loopback::kPeerWaitMs), 0U);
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
           loopback::waitReadable(accepted.get(), loopback::kPeerWaitMs) == 1) {
      const int n = loopback::receiveBytes(accepted.get(), chunk, sizeof chunk);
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
    // 3 MiB fit in loopback's buffers: without the wait, the reset could come before
    // open has looked at its connection, and open would fail as reset.
    if (reset) {
      waitUntilOpened();
      loopback::setResetOnClose(accepted.get());
    }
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

}  // namespace
}  // namespace wirekit
