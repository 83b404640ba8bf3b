// TcpConnection against a real peer on 127.0.0.1: a listening socket whose
// accepted end is driven from a helper thread.
#include "net/tcp_connection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback_peer.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;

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
  [[nodiscard]] bool waitForPeer() const {
    return sock::waitReadable(connection.socketHandle, loopback::kPeerWaitMs) == 1;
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

  EXPECT_EQ(connection.receive(), "");
  EXPECT_TRUE(sock::isWouldBlock(sock::lastError())) << "the socket should be non-blocking";
  EXPECT_TRUE(connection.isOpen());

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
    return sock::pendingBytes(connection.socketHandle) == static_cast<int>(sent.size());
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
  ASSERT_EQ(sock::setReceiveBufferSize(connection.socketHandle, 4 * TcpConnection::kReceiveLimit),
            0);
  ASSERT_EQ(connection.send("r"), 1);
  ASSERT_TRUE(loopback::pollUntil([&] {
    return sock::pendingBytes(connection.socketHandle) == static_cast<int>(sent.size());
  })) << "only "
      << sock::pendingBytes(connection.socketHandle) << " bytes arrived";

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
    if (reset) sock::setResetOnClose(accepted.get());
  });
  connect();
  peer.join();
  ASSERT_TRUE(waitForPeer());

  EXPECT_EQ(connection.receive(), "");
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.socketHandle, sock::kInvalidSocket);
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.receive(), "");
  connection.close();  // nothing to do, and harmless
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
  EXPECT_FALSE(listener.hasPendingConnection());
}

INSTANTIATE_TEST_SUITE_P(Texts, UnreadableAddressTest,
                         ::testing::Values("localhost", "", "1.2.3", "1.2.3.4.5", "127.1",
                                           "2130706433", "0x7f.0.0.1", "0177.0.0.1", "127.0.0.1 ",
                                           " 127.0.0.1", "127.0.0.1x", "127.0.0.256"));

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

TEST_F(TcpConnectionTest, WritesToAPeerThatWentAwayFailAndTheProcessSurvives) {
  loopback::PeerThread peer([&] { Socket accepted = listener.accept(); });
  connect();
  peer.join();
  ASSERT_TRUE(waitForPeer());  // its shutdown has arrived; we do not receive it

  // The first write may still be accepted; the peer answers it with a reset,
  // and the writes after that fail, which is where a signal would strike.
  const std::string block(1024, 'x');
  int failures = 0;
  ASSERT_TRUE(loopback::pollUntil([&] {
    if (connection.send(block) == sock::kSocketError) ++failures;
    return failures >= 3;
  }));
  EXPECT_TRUE(connection.isOpen()) << "send leaves closing to the caller";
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
  EXPECT_EQ(connection.send("ok"), 2);
  peer.join();
  EXPECT_TRUE(firstEnded);
  EXPECT_EQ(secondGot, "ok");
}

TEST_F(TcpConnectionTest, LifecycleWithoutASocket) {
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.receive(), "");
  connection.close();
  EXPECT_FALSE(connection.isOpen());

  loopback::PeerThread peer([&] { Socket accepted = listener.accept(); });
  connect();
  connection.close();
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_EQ(connection.receive(), "");
  connection.close();
  EXPECT_EQ(connection.cleanup(), 0);
}

TEST_F(TcpConnectionTest, AThousandOpenCleanupCyclesLeaveTheDescriptorCountUnchanged) {
  if (!sock::canCountDescriptors()) {
    GTEST_SKIP() << "this platform cannot count open descriptors";
  }
  constexpr int kCycles = 1000;
  const std::size_t before = sock::openDescriptorCount();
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
  EXPECT_EQ(sock::openDescriptorCount(), before);
}

}  // namespace
}  // namespace wirekit
