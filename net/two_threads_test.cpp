// One connection, two threads: one sends while the other receives, on both ends of a
// loopback connection, 256 MiB each way; and a stream found gone by the receiving thread
// while the sending one waits for room. Built to run under ThreadSanitizer (preset tsan).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/stream_reader.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/tcp_listener.h"

namespace wirekit {
namespace {

using Reason = TcpConnection::CloseReason;

constexpr std::size_t kEachWay = std::size_t{256} << 20;
constexpr int kStepMs = 30'000;  // no single step of a healthy run comes near it

// A stream that repeats a block whose length divides none of the sizes used, so that a
// byte lost, doubled or out of place shows.
class Pattern {
 public:
  explicit Pattern(unsigned seed) : block(kBlock, '\0') {
    std::mt19937 random(seed);
    for (char& byte : block) byte = static_cast<char>(random());
  }
  // Up to most bytes of the stream from position at on.
  [[nodiscard]] std::string_view at(std::size_t position, std::size_t most) const {
    const std::size_t offset = position % kBlock;
    return std::string_view(block).substr(offset, std::min(most, kBlock - offset));
  }
  // Whether bytes are the stream's from position on.
  [[nodiscard]] bool matches(std::size_t position, std::string_view bytes) const {
    while (!bytes.empty()) {
      const std::string_view expected = at(position, bytes.size());
      if (std::memcmp(expected.data(), bytes.data(), expected.size()) != 0) return false;
      bytes.remove_prefix(expected.size());
      position += expected.size();
    }
    return true;
  }

 private:
  static constexpr std::size_t kBlock = (1U << 20) + 7;
  std::string block;
};

class TwoThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(listener.startup(), 0);
    ASSERT_EQ(client.startup(), 0);
    ASSERT_EQ(server.startup(), 0);
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
    ASSERT_TRUE(client.open("127.0.0.1", listener.port(), 5000));
    ASSERT_TRUE(listener.accept(server, 5000));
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

// Sends kEachWay bytes of pattern in pieces of varying size, then ends the sending side;
// the count sent. Reads the connection's state from its own thread as it goes.
std::size_t sendPattern(TcpConnection& connection, const Pattern& pattern, unsigned seed) {
  std::mt19937 sizes(seed);
  std::size_t sent = 0;
  while (sent < kEachWay) {
    const std::size_t want = std::min<std::size_t>(kEachWay - sent, 1 + sizes() % (1U << 18));
    const std::string_view piece = pattern.at(sent, want);
    const std::size_t accepted = connection.sendAll(piece, kStepMs);
    sent += accepted;
    if (accepted != piece.size() || !connection.isOpen() ||
        connection.closeReason() != Reason::none) {
      break;
    }
  }
  if (sent == kEachWay && !connection.shutdownSend()) return 0;
  return sent;
}

TEST_F(TwoThreadsTest, EachEndSendsAndReceives256MiBOnTwoThreads) {
  const Pattern toServer(1);
  const Pattern toClient(2);
  std::atomic<std::size_t> clientSent{0};
  std::atomic<std::size_t> serverSent{0};
  std::atomic<std::size_t> serverReceived{0};
  std::atomic<bool> serverIntact{true};
  std::atomic<bool> serverSawTheEnd{false};

  loopback::PeerThread clientSender([&] { clientSent = sendPattern(client, toServer, 11); });
  loopback::PeerThread serverSender([&] { serverSent = sendPattern(server, toClient, 12); });
  // The server receives with receive(into) and a buffer of its own.
  loopback::PeerThread serverReceiver([&] {
    std::string buffer;
    buffer.reserve(2 * TcpConnection::kReceiveLimit);
    std::size_t received = 0;
    while (received < kEachWay) {
      buffer.clear();
      if (server.receive(buffer) == 0) {
        if (!server.isOpen() || !server.waitReadable(kStepMs)) break;
        continue;
      }
      if (!toServer.matches(received, buffer)) {
        serverIntact = false;
        break;
      }
      received += buffer.size();
    }
    serverReceived = received;
    // The end closes the connection, the sending side too: it is read once the server's
    // sender is done.
    serverSender.join();
    while (server.isOpen() && server.waitReadable(kStepMs)) {
      if (!server.receive().empty()) break;
    }
    serverSawTheEnd = server.closeReason() == Reason::peerShutdown;
  });

  // The client receives on this thread, through a StreamReader.
  StreamReader reader(client);
  std::size_t received = 0;
  bool intact = true;
  std::mt19937 sizes(13);
  while (received < kEachWay) {
    const std::size_t want = std::min<std::size_t>(kEachWay - received, 1 + sizes() % 100'000);
    const std::optional<std::string_view> chunk = reader.readExactly(want, kStepMs);
    if (!chunk) break;
    if (!toClient.matches(received, *chunk)) {
      intact = false;
      break;
    }
    received += chunk->size();
  }
  EXPECT_EQ(received, kEachWay) << client.errorCode().message();
  EXPECT_TRUE(intact);
  // After the last byte, the server's orderly end, which closes the connection: read once
  // this end's sender is done.
  clientSender.join();
  EXPECT_FALSE(reader.readExactly(1, kStepMs).has_value());
  EXPECT_EQ(client.closeReason(), Reason::peerShutdown);
  serverReceiver.join();
  EXPECT_EQ(clientSent.load(), kEachWay);
  EXPECT_EQ(serverSent.load(), kEachWay);
  EXPECT_EQ(serverReceived.load(), kEachWay);
  EXPECT_TRUE(serverIntact.load());
  EXPECT_TRUE(serverSawTheEnd.load());
}

// Each thread's calls decide by their own outcome: the other thread's calls, which
// succeed meanwhile and record 0, stop neither a sendAll that waits for room nor a read
// that waits for bytes.
TEST_F(TwoThreadsTest, TheOtherThreadsOutcomesStopNeitherWait) {
  constexpr std::size_t kBytes = std::size_t{16} << 20;
  const Pattern pattern(3);
  std::atomic<bool> sending{true};
  std::size_t accepted = 0;
  loopback::PeerThread sender([&] {
    for (std::size_t sent = 0; sent < kBytes && accepted == sent;) {
      const std::string_view piece = pattern.at(sent, kBytes - sent);
      accepted += client.sendAll(piece, kStepMs);
      sent += piece.size();
    }
    sending = false;
  });
  // The server takes the bytes slowly, so that the sender keeps waiting for room, and
  // now and then sends one back.
  std::size_t taken = 0;
  loopback::PeerThread serverSide([&] {
    std::string buffer;
    for (int round = 0; taken < kBytes && round < 1'000'000; ++round) {
      buffer.clear();
      const std::size_t got = server.receive(buffer);
      taken += got;
      if (got == 0 && !server.waitReadable(kStepMs)) break;
      if (round % 16 == 0 && server.send("!") != 1) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  // This thread reads those single bytes one at a time, each read waiting; one that
  // comes back empty before its time stopped early.
  StreamReader reader(client);
  std::size_t replies = 0;
  int early = 0;
  while (sending.load() && client.isOpen()) {
    // Calls that succeed at once, recording 0, as often as the wait allows.
    for (int i = 0; i < 100; ++i) static_cast<void>(client.waitReadable(0));
    const auto start = std::chrono::steady_clock::now();
    if (reader.readExactly(1, 200).has_value()) {
      ++replies;
    } else if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150)) {
      ++early;
    }
  }
  EXPECT_EQ(early, 0);
  sender.join();
  serverSide.join();
  EXPECT_EQ(accepted, kBytes) << client.errorCode().message();
  EXPECT_EQ(taken, kBytes);
  EXPECT_GT(replies, 0U);
}

TEST_F(TwoThreadsTest, AResetSeenByTheReceiverEndsTheSendersWait) {
  // The server reads nothing, so the client's sender fills the buffers and waits for
  // room; then the server resets the connection.
  std::atomic<bool> senderWaiting{false};
  std::size_t accepted = 0;
  loopback::PeerThread sender([&] {
    const std::string block(1U << 20, 's');
    while (client.isOpen()) {
      senderWaiting = true;
      const std::size_t sent = client.sendAll(block, kStepMs);
      accepted += sent;
      if (sent != block.size()) break;
    }
  });
  ASSERT_TRUE(loopback::pollUntil([&] { return senderWaiting.load(); }));
  // Give the sender time to fill every buffer and wait.
  ASSERT_FALSE(client.waitReadable(300));
  ASSERT_EQ(loopback::setResetOnClose(server.socketHandle), 0);
  const sock::SocketHandle handle = server.socketHandle;
  server.socketHandle = sock::kInvalidSocket;
  loopback::closeSocket(handle);

  // Whichever thread meets the reset first closes the connection; the other's call then
  // ends at once.
  for (int i = 0; i < 1000 && client.isOpen() && client.waitReadable(kStepMs); ++i) {
    EXPECT_TRUE(client.receive().empty());
  }
  EXPECT_FALSE(client.isOpen());
  sender.join();
  EXPECT_GT(accepted, 0U);
  EXPECT_FALSE(client.isOpen());
  EXPECT_EQ(client.closeReason(), Reason::lost);
}

}  // namespace
}  // namespace wirekit
