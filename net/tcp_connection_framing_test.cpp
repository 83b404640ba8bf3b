// Framed reads (receiveExactly, receiveUntil) and half-close (shutdownSend)
// against a real peer on 127.0.0.1 whose writes come apart in time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using loopback::Listener;
using loopback::Socket;
using Reason = TcpConnection::CloseReason;
constexpr std::size_t npos = std::string::npos;

// Bytes 0..250 over and over, so zero bytes turn up every 251.
std::string patternBytes(std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

class FramingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_NE(listener.port(), 0);
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_TRUE(connection.open("127.0.0.1", listener.port()));
    peer = listener.accept();
    ASSERT_TRUE(peer.valid());
  }
  void TearDown() override { connection.cleanup(); }

  // What the peer sends from here to its end, as receive delivers it.
  std::string restUntilEnd() {
    std::string rest;
    while (connection.isOpen() && connection.waitReadable(loopback::kPeerWaitMs)) {
      connection.receive(rest);
    }
    return rest;
  }

  loopback::LibraryGuard library;
  Listener listener;
  TcpConnection connection;
  Socket peer;
};

enum class Read { exactly, until };

struct FramedCase {
  const char* name;
  std::vector<std::string> pieces;  // the peer's writes, apart in time
  bool peerEnds;                    // an orderly end after the last piece
  Read read;
  std::size_t count;  // receiveExactly's count, receiveUntil's maxBytes
  std::string_view delimiter;
  std::string prefill;  // into before the call
  int timeoutMs;
  std::size_t result;
  std::string frame;   // the start of into after the call
  bool nothingBeyond;  // into holds the frame and no more
  std::string rest;    // what the stream still holds after into
  Reason reason;       // right after the call
  int error;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const FramedCase& c, std::ostream* out) {
  *out << c.name;
}

class FramedReadTest : public FramingTest, public ::testing::WithParamInterface<FramedCase> {};

TEST_P(FramedReadTest, TakesTheFrameAndLeavesTheNextBytes) {
  const FramedCase& c = GetParam();
  loopback::PeerThread writer([&] {
    for (const std::string& piece : c.pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (!loopback::sendAll(peer.get(), piece)) return;
    }
    if (c.peerEnds) loopback::shutdownSending(peer.get());
  });
  std::string into = c.prefill;
  const std::size_t result = c.read == Read::exactly
                                 ? connection.receiveExactly(into, c.count, c.timeoutMs)
                                 : connection.receiveUntil(into, c.delimiter, c.count, c.timeoutMs);
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(connection.closeReason(), c.reason);
  EXPECT_EQ(connection.lastError(), c.error);
  EXPECT_EQ(into.substr(0, c.frame.size()), c.frame);
  if (c.nothingBeyond) {
    EXPECT_EQ(into.size(), c.frame.size());
  }
  writer.join();
  if (c.peerEnds) {
    EXPECT_EQ(into.substr(std::min(into.size(), c.frame.size())) + restUntilEnd(), c.rest);
  } else {
    // The peer holds its end open and sends no more: nothing is pending.
    EXPECT_TRUE(connection.isOpen());
    EXPECT_FALSE(connection.waitReadable(0));
    EXPECT_EQ(into.substr(std::min(into.size(), c.frame.size())), c.rest);
  }
}

constexpr std::string_view kHeader = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, FramedReadTest,
    ::testing::Values(FramedCase{"ExactlyAcrossThreeWrites",
                                 {"ab", "cde", "fgh|NEXT"},
                                 true,
                                 Read::exactly,
                                 8,
                                 {},
                                 "",
                                 5000,
                                 8,
                                 "abcdefgh",
                                 true,
                                 "|NEXT",
                                 Reason::none,
                                 0},
                      FramedCase{"ExactlyAppendsAfterWhatIntoHeld",
                                 {"12", "34rest"},
                                 true,
                                 Read::exactly,
                                 4,
                                 {},
                                 "old",
                                 5000,
                                 4,
                                 "old1234",
                                 true,
                                 "rest",
                                 Reason::none,
                                 0},
                      FramedCase{"ExactlyZeroTakesNothing",
                                 {"abc"},
                                 true,
                                 Read::exactly,
                                 0,
                                 {},
                                 "",
                                 5000,
                                 0,
                                 "",
                                 true,
                                 "abc",
                                 Reason::none,
                                 0},
                      FramedCase{"ExactlyAtTheEnd",
                                 {"abc", "de"},
                                 true,
                                 Read::exactly,
                                 8,
                                 {},
                                 "",
                                 5000,
                                 5,
                                 "abcde",
                                 true,
                                 "",
                                 Reason::peerShutdown,
                                 0},
                      FramedCase{"ExactlyAtTheDeadline",
                                 {"abc"},
                                 false,
                                 Read::exactly,
                                 8,
                                 {},
                                 "",
                                 600,
                                 3,
                                 "abc",
                                 true,
                                 "",
                                 Reason::none,
                                 sock::kTimedOut},
                      FramedCase{"ExactlyOnlyLooksAtZero",
                                 {},
                                 false,
                                 Read::exactly,
                                 8,
                                 {},
                                 "",
                                 0,
                                 0,
                                 "",
                                 true,
                                 "",
                                 Reason::none,
                                 sock::kTimedOut},
                      FramedCase{"ExactlyAMegabyteInPieces",
                                 {patternBytes(300'000), patternBytes(700'000) + "tail"},
                                 true,
                                 Read::exactly,
                                 1'000'000,
                                 {},
                                 "",
                                 5000,
                                 1'000'000,
                                 patternBytes(300'000) + patternBytes(700'000),
                                 true,
                                 "tail",
                                 Reason::none,
                                 0},
                      FramedCase{"UntilADelimiterSplitAcrossWrites",
                                 {"GET / HTTP/1.1\r", "\nHost: x\r\n\r", "\nBODY"},
                                 true,
                                 Read::until,
                                 1000,
                                 "\r\n\r\n",
                                 "",
                                 5000,
                                 kHeader.size(),
                                 std::string(kHeader),
                                 false,
                                 "BODY",
                                 Reason::none,
                                 0},
                      FramedCase{"UntilADelimiterAlreadyInInto",
                                 {"more"},
                                 true,
                                 Read::until,
                                 1000,
                                 "\r\n",
                                 "A\r\nB",
                                 5000,
                                 3,
                                 "A\r\n",
                                 false,
                                 "Bmore",
                                 Reason::none,
                                 0},
                      FramedCase{"UntilADelimiterStartingInInto",
                                 {"\nrest"},
                                 true,
                                 Read::until,
                                 1000,
                                 "\r\n",
                                 "HEAD\r",
                                 5000,
                                 6,
                                 "HEAD\r\n",
                                 false,
                                 "rest",
                                 Reason::none,
                                 0},
                      FramedCase{"UntilTheFirstOfTwo",
                                 {"a;b;c"},
                                 true,
                                 Read::until,
                                 1000,
                                 ";",
                                 "",
                                 5000,
                                 2,
                                 "a;",
                                 false,
                                 "b;c",
                                 Reason::none,
                                 0},
                      FramedCase{"UntilAtTheEnd",
                                 {"no ", "delimiter"},
                                 true,
                                 Read::until,
                                 1000,
                                 "\n",
                                 "",
                                 5000,
                                 npos,
                                 "no delimiter",
                                 true,
                                 "",
                                 Reason::peerShutdown,
                                 0},
                      FramedCase{"UntilAtTheDeadline",
                                 {"part", "ial"},
                                 false,
                                 Read::until,
                                 1000,
                                 "\n",
                                 "",
                                 600,
                                 npos,
                                 "partial",
                                 true,
                                 "",
                                 Reason::none,
                                 sock::kTimedOut},
                      FramedCase{"UntilNeverMoreThanMaxBytes",
                                 {"0123456789\n"},
                                 true,
                                 Read::until,
                                 4,
                                 "\n",
                                 "",
                                 5000,
                                 npos,
                                 "0123",
                                 true,
                                 "456789\n",
                                 Reason::none,
                                 sock::kMessageTooLong},
                      FramedCase{"UntilAnEmptyDelimiterIsRefused",
                                 {"abc"},
                                 true,
                                 Read::until,
                                 1000,
                                 "",
                                 "",
                                 5000,
                                 npos,
                                 "",
                                 true,
                                 "abc",
                                 Reason::none,
                                 sock::kInvalidArgument}),
    [](const ::testing::TestParamInfo<FramedCase>& param) { return param.param.name; });

TEST(FramingWithoutSocketTest, EveryCallFailsAtOnceAndKeepsLastError) {
  TcpConnection connection;
  std::string into = "kept";
  EXPECT_FALSE(connection.setDeadPeerTimeout(1000));
  EXPECT_FALSE(connection.shutdownSend());
  EXPECT_EQ(connection.receiveExactly(into, 4, -1), 0U);
  EXPECT_EQ(connection.receiveUntil(into, "\n", 100, -1), npos);
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(into, "kept");
  // What into holds already is still found.
  EXPECT_EQ(connection.receiveUntil(into, "ep", 100, -1), 3U);
}

}  // namespace
}  // namespace wirekit
