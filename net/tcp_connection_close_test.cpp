// close, closeGracefully and shutdownSend against a real peer on 127.0.0.1:
// what each end of a connection delivers and what it proves.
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

using loopback::Socket;
using loopback::TcpConnectionTest;
using Clock = std::chrono::steady_clock;
using Reason = TcpConnection::CloseReason;
using loopback::patternBytes;
using loopback::secondsSince;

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
    while (loopback::waitReadable(accepted.get(), loopback::kPeerWaitMs) == 1) {
      const int n = loopback::receiveBytes(accepted.get(), chunk, sizeof chunk);
      if (n <= 0) {
        orderlyEnd = n == 0 && loopback::endOfStreamError(accepted.get()) == 0;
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

// --- closeGracefully and a peer that ended first

// The peer shuts its side down first, reads 1 KiB of what comes and stops:
// its orderly end was not an answer to ours, so it proves nothing about what
// we sent.
TEST_F(TcpConnectionTest, CloseGracefullyIsFalseWhenThePeerEndedFirst) {
  std::atomic<bool> done{false};
  std::size_t peerRead = 0;
  loopback::PeerThread peer([&] {
    Socket accepted = listener.accept();
    loopback::shutdownSending(accepted.get());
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

// --- shutdownSend: our end first, then the reply read whole.

using HalfCloseTest = loopback::OpenConnectionTest;

TEST_F(HalfCloseTest, HalfCloseThenTheReplyReadWhole) {
  const std::string request = "the whole request";
  const std::string reply = patternBytes(300'000);
  std::string seen;
  loopback::PeerThread server([&] {
    // Reads to our end, then answers and ends.
    seen = loopback::receiveUpTo(peer.get(), request.size() + 1);
    loopback::sendAll(peer.get(), reply);
    loopback::shutdownSending(peer.get());
  });
  ASSERT_EQ(connection.sendAll(request, 5000), request.size());
  ASSERT_TRUE(connection.shutdownSend());
  EXPECT_EQ(connection.lastError(), 0);
  std::string got;
  EXPECT_EQ(connection.receiveExactly(got, reply.size() + 1, 5000), reply.size());
  EXPECT_EQ(got, reply);
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  server.join();
  // receiveUpTo stopped at our end, not at its count.
  EXPECT_EQ(seen, request);
}

TEST_F(HalfCloseTest, SendAfterShutdownSendFailsWithoutClosing) {
  ASSERT_TRUE(connection.shutdownSend());
  EXPECT_EQ(connection.send("late"), sock::kSocketError);
  EXPECT_TRUE(loopback::isSendShutDown(connection.lastError())) << connection.lastError();
  EXPECT_TRUE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::none);
  EXPECT_EQ(connection.sendAll("later", 1000), 0U);
  EXPECT_TRUE(loopback::isSendShutDown(connection.lastError())) << connection.lastError();
  EXPECT_TRUE(connection.isOpen());
  // The peer saw our end and nothing after it, and can still answer.
  EXPECT_EQ(loopback::receiveUpTo(peer.get(), 100), "");
  ASSERT_TRUE(loopback::sendAll(peer.get(), "reply"));
  std::string got;
  EXPECT_EQ(connection.receiveExactly(got, 5, 5000), 5U);
  EXPECT_EQ(got, "reply");
  // A new open starts with sending allowed again.
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
  Socket second = listener.accept();
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(connection.send("x"), 1);
}

TEST_F(HalfCloseTest, APeerThatResetsAfterOurShutdownStillEndsTheConnection) {
  ASSERT_TRUE(connection.shutdownSend());
  ASSERT_EQ(loopback::setResetOnClose(peer.get()), 0);
  peer.reset();
  std::string got;
  EXPECT_EQ(connection.receiveExactly(got, 1, 5000), 0U);
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  EXPECT_EQ(connection.lastError(), sock::kConnectionReset);
}

}  // namespace
}  // namespace wirekit
