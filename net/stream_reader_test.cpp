// StreamReader against a real peer on loopback whose writes come apart in time: split,
// coalesced and oversized frames, the end and a reset mid-frame, deadlines, maxBytes,
// delimiters split across receives, and a long run of frames of every size.
#include "wirekit/net/stream_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/tcp_listener.h"

namespace wirekit {
namespace {

using Reason = TcpConnection::CloseReason;
// Also the default limit of a Read, so a case that expects sock::kTimedOut sets a shorter one of
// its own (10, 300 or 0 ms).
constexpr int kWaitMs = loopback::kPeerWaitMs;

// Gives each test a fresh pair of ends on loopback: connection is the client that the reader under
// test receives from, and peer is the accepted end that the test writes to, ends or resets.
class StreamReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts are counted for each object, and open fails with sock::kNotStarted on a connection
    // that holds none, so one startup cannot serve for all three.
    ASSERT_EQ(listener.startup(), 0);
    ASSERT_EQ(connection.startup(), 0);
    ASSERT_EQ(peer.startup(), 0);
    // Port 0 lets the system choose a free port, so runs side by side do not collide;
    // listener.port() then tells open which one it was.
    ASSERT_TRUE(listener.listen("127.0.0.1", 0, 4));
    // One thread can do both steps in this order, because the system completes the handshake for a
    // listening socket before accept is called.
    ASSERT_TRUE(connection.open("127.0.0.1", listener.port(), kWaitMs));
    ASSERT_TRUE(listener.accept(peer, kWaitMs));
  }
  // GoogleTest runs this even after a failed assertion in SetUp. For the two connections that is
  // harmless: cleanup without a socket or a start held does nothing.
  void TearDown() override {
    connection.cleanup();
    peer.cleanup();
    listener.cleanup();
  }

  // Ends the peer's side with a reset instead of an orderly end.
  void resetPeer() {
    // The option has to be on before the handle is closed, since it decides how that close ends
    // the stream.
    ASSERT_EQ(loopback::setResetOnClose(peer.socketHandle), 0);
    const sock::SocketHandle handle = peer.socketHandle;
    // Takes the handle out of peer, so that the cleanup in TearDown finds no socket and does not
    // close the same handle a second time.
    peer.socketHandle = sock::kInvalidSocket;
    loopback::closeSocket(handle);
  }

  TcpListener listener;
  TcpConnection connection;
  TcpConnection peer;
};

// With holds the peer's socket stays open until TearDown, so a read that lacks bytes can end only
// by its time limit; ends shuts down just the sending side.
enum class PeerEnd { holds, ends, resets };

// One call on the reader and what it must give. The defaults describe a readUntil that succeeds,
// so such a read names only its delimiter and frame.
struct Read {
  std::string_view delimiter{};  // readUntil's
  bool until = true;
  // For readUntil the delimiter counts too: "1234567\n" needs 8, and 7 gives
  // sock::kMessageTooLong.
  std::size_t size = 64;  // readUntil's maxBytes, readExactly's count
  int timeoutMs = kWaitMs;
  std::optional<std::string> frame{};  // std::nullopt: none
  // Stays 0 when the peer ends in order, because that end is no error; only reason tells it from
  // success.
  int error = 0;                       // lastError() right after
  Reason reason = Reason::none;
};

struct ReaderCase {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name = "";
  std::vector<std::string> pieces{};  // the peer's writes, 30 ms apart
  PeerEnd end = PeerEnd::holds;
  std::vector<Read> reads{};
  // Empty by default, so a case that leaves it out still checks that no byte was left over.
  std::string left{};  // buffered() after the reads
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const ReaderCase& c, std::ostream* out) {
  *out << c.name;
}

class ReaderCaseTest : public StreamReaderTest, public ::testing::WithParamInterface<ReaderCase> {};

TEST_P(ReaderCaseTest, TakesEachFrameAndKeepsTheRest) {
  const ReaderCase& c = GetParam();
  // The writes run beside the reads, so that a read can begin before its bytes exist and has to
  // wait for them between pieces.
  loopback::PeerThread writer([&] {
    for (const std::string& piece : c.pieces) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (peer.sendAll(piece, kWaitMs) != piece.size()) return;
    }
    // Gives the reader time to take the last piece first: a reset can make the system drop bytes
    // that were received but not yet read, and AResetMidFrame expects "ab" to be kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (c.end == PeerEnd::ends) static_cast<void>(peer.shutdownSend());
    if (c.end == PeerEnd::resets) resetPeer();
  });
  StreamReader reader(connection);
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    const Read& read = c.reads[i];
    SCOPED_TRACE("read " + std::to_string(i));
    // The view points into the reader's own buffer, which the next read may move or replace, so it
    // is compared within this round of the loop.
    const std::optional<std::string_view> got =
        read.until ? reader.readUntil(read.delimiter, read.size, read.timeoutMs)
                   : reader.readExactly(read.size, read.timeoutMs);
    ASSERT_EQ(got.has_value(), read.frame.has_value());
    if (got) {
      EXPECT_EQ(*got, *read.frame);
    }
    // Checked before the next read, which sets the error back to 0 when it starts to receive.
    EXPECT_EQ(connection.lastError(), read.error) << connection.errorCode().message();
    EXPECT_EQ(connection.closeReason(), read.reason);
  }
  writer.join();
  // Shows only what the reads above already received; waiting for the writer adds nothing to it.
  EXPECT_EQ(reader.buffered(), c.left);
}

// A line longer than two receives of the limit.
std::string bigLine() {
  // The first buffer holds 262,144 bytes, so this line forces a larger one: with under 131,072
  // bytes free and more than a quarter unread, makeRoom doubles it to 524,288 and copies the
  // unread bytes over.
  std::string line(300'000, 'b');
  return line;
}

// Some cases guard the search position. In DelimiterSplitAcrossReceives "abc\r" leaves scanned at
// 4; the next search starts one byte back, at 3, and finds "\r\n" there, a frame of 5 bytes. In
// ADelimiterDeadlineThenAnotherDelimiter the first read also leaves scanned at 4, past the "\n" at
// 3, which is found only because a new delimiter sets scanned to 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderCaseTest,
    ::testing::Values(
        ReaderCase{.name = "SplitFrame",
                   .pieces = {"$5\r\nhel", "lo\r\n"},
                   .reads = {{.delimiter = "\r\n", .frame = "$5\r\n"},
                             {.until = false, .size = 7, .frame = "hello\r\n"}}},
        ReaderCase{.name = "CoalescedFrames",
                   .pieces = {"one\ntwo\nthree\n"},
                   .reads = {{.delimiter = "\n", .frame = "one\n"},
                             {.delimiter = "\n", .frame = "two\n"},
                             {.delimiter = "\n", .frame = "three\n"}}},
        ReaderCase{.name = "CoalescedLengthAndBody",
                   .pieces = {"0005hello0002hi"},
                   .reads = {{.until = false, .size = 4, .frame = "0005"},
                             {.until = false, .size = 5, .frame = "hello"},
                             {.until = false, .size = 4, .frame = "0002"}},
                   .left = "hi"},
        ReaderCase{.name = "DelimiterSplitAcrossReceives",
                   .pieces = {"abc\r", "\ndef"},
                   .reads = {{.delimiter = "\r\n", .frame = "abc\r\n"}},
                   .left = "def"},
        ReaderCase{.name = "LongDelimiterSplitThreeWays",
                   .pieces = {"head\r", "\n\r", "\nbody"},
                   .reads = {{.delimiter = "\r\n\r\n", .frame = "head\r\n\r\n"}},
                   .left = "body"},
        ReaderCase{.name = "AnEarlierPartialMatchIsNoMatch",
                   .pieces = {"a\r\n\r", "b\r\n", "\r\n"},
                   .reads = {{.delimiter = "\r\n\r\n", .frame = "a\r\n\rb\r\n\r\n"}}},
        ReaderCase{.name = "OversizedLineKeepsItsBytes",
                   .pieces = {"0123456789\n"},
                   .reads = {{.delimiter = "\n",
                              .size = 8,
                              .frame = std::nullopt,
                              .error = sock::kMessageTooLong},
                             {.delimiter = "\n", .frame = "0123456789\n"}}},
        ReaderCase{.name = "MaxBytesHoldsTheDelimiterToo",
                   .pieces = {"1234567\n8"},
                   .reads = {{.delimiter = "\n", .size = 8, .frame = "1234567\n"}},
                   .left = "8"},
        ReaderCase{.name = "MaxBytesOneShort",
                   .pieces = {"1234567\n"},
                   .reads = {{.delimiter = "\n",
                              .size = 7,
                              .frame = std::nullopt,
                              .error = sock::kMessageTooLong}},
                   .left = "1234567\n"},
        ReaderCase{.name = "OversizedFrameBeyondTheReceiveLimit",
                   .pieces = {bigLine() + "\n"},
                   .reads = {{.delimiter = "\n",
                              .size = 200'000,
                              .frame = std::nullopt,
                              .error = sock::kMessageTooLong},
                             {.until = false, .size = bigLine().size(), .frame = bigLine()}},
                   .left = "\n"},
        ReaderCase{.name = "TheEndMidFrame",
                   .pieces = {"abc"},
                   .end = PeerEnd::ends,
                   .reads = {{.until = false,
                              .size = 5,
                              .frame = std::nullopt,
                              .reason = Reason::peerShutdown}},
                   .left = "abc"},
        ReaderCase{
            .name = "FramesBeforeTheEndStillCome",
            .pieces = {"a\nb\n"},
            .end = PeerEnd::ends,
            .reads = {{.delimiter = "\n", .frame = "a\n"},
                      {.delimiter = "\n", .frame = "b\n"},
                      {.delimiter = "\n", .frame = std::nullopt, .reason = Reason::peerShutdown}}},
        ReaderCase{.name = "AResetMidFrame",
                   .pieces = {"ab"},
                   .end = PeerEnd::resets,
                   .reads = {{.delimiter = "\n",
                              .frame = std::nullopt,
                              .error = sock::kConnectionReset,
                              .reason = Reason::lost}},
                   .left = "ab"},
        ReaderCase{.name = "TheDeadlineThenTheRest",
                   .pieces = {"ab", "cde"},
                   .reads = {{.until = false,
                              .size = 5,
                              .timeoutMs = 10,
                              .frame = std::nullopt,
                              .error = sock::kTimedOut},
                             {.until = false, .size = 5, .frame = "abcde"}}},
        ReaderCase{.name = "ADelimiterDeadlineThenAnotherDelimiter",
                   .pieces = {"abc\n"},
                   .reads = {{.delimiter = "\r\n",
                              .timeoutMs = 300,
                              .frame = std::nullopt,
                              .error = sock::kTimedOut},
                             {.delimiter = "\n", .frame = "abc\n"}}},
        ReaderCase{.name = "ZeroOnlyLooks",
                   .pieces = {},
                   .reads = {{.until = false,
                              .size = 1,
                              .timeoutMs = 0,
                              .frame = std::nullopt,
                              .error = sock::kTimedOut},
                             {.until = false, .size = 0, .timeoutMs = 0, .frame = ""}}},
        ReaderCase{
            .name = "AnEmptyDelimiterIsRefused",
            .pieces = {"abc"},
            .reads = {{.delimiter = "", .frame = std::nullopt, .error = sock::kInvalidArgument},
                      {.until = false, .size = 3, .frame = "abc"}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StreamReaderTest, ABufferedFrameComesWithoutASocket) {
  // Both lines and the end are sent before the first read, and are few enough to need no writer
  // thread.
  ASSERT_EQ(peer.sendAll("x\ny\n", kWaitMs), 4U);
  peer.close();
  StreamReader reader(connection);
  // The end comes after both lines: taking the first receives them and may see the end.
  ASSERT_EQ(reader.readUntil("\n", 64, kWaitMs), "x\n");
  ASSERT_EQ(reader.readExactly(1, kWaitMs), "y");
  // Only "\n" is left, so a second byte has to be received; the peer's end comes instead, and the
  // byte already here stays buffered.
  EXPECT_FALSE(reader.readExactly(2, kWaitMs).has_value());
  EXPECT_FALSE(connection.isOpen());
  EXPECT_EQ(connection.closeReason(), Reason::peerShutdown);
  EXPECT_EQ(reader.buffered(), "\n");
  // The buffer is searched before the socket is looked at, so a whole frame still comes after the
  // connection closed.
  EXPECT_EQ(reader.readUntil("\n", 64, kWaitMs), "\n");
  EXPECT_EQ(reader.readExactly(0, kWaitMs), "");
}

// Frames of every size from 0 to over three receive limits, a length line and a body
// each, sent in writes that cut them anywhere: every byte comes back in its frame.
TEST_F(StreamReaderTest, ALongRunOfFramesOfEverySizeComesBackWhole) {
  // A fixed seed gives the same sizes and bytes in every run, so a failing frame number can be
  // reproduced.
  std::mt19937 random(20'261'221);
  std::string stream;
  std::vector<std::string> bodies;
  for (int i = 0; i < 400; ++i) {
    // Every fiftieth frame, eight in all, may reach 399,999 bytes, past three receive limits
    // (393,216); the others stay below 3,000, so many of them can share one receive.
    const std::size_t size = i % 50 == 0 ? random() % 400'000 : random() % 3'000;
    std::string body(size, '\0');
    // Random bytes may include "\r\n" or zeros, so a body can be taken only by its count.
    for (char& byte : body) byte = static_cast<char>(random());
    stream += std::to_string(size) + "\r\n" + body;
    bodies.push_back(std::move(body));
  }
  // Needs its own thread: with nobody reading, sending stalls once the socket buffers are full.
  loopback::PeerThread writer([&] {
    std::mt19937 cuts(7);
    for (std::size_t at = 0; at < stream.size();) {
      // From 1 to 200,000 bytes, cut to what is left: never 0, so the loop advances, and at times
      // above the receive limit, so that one write takes several receives.
      const std::size_t piece = std::min<std::size_t>(stream.size() - at, 1 + cuts() % 200'000);
      if (peer.sendAll(std::string_view(stream).substr(at, piece), kWaitMs) != piece) return;
      at += piece;
    }
  });
  StreamReader reader(connection);
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // The longest length line has six digits and the delimiter, 8 bytes, so 16 is enough, however
    // many bytes of the body are already buffered behind it.
    const std::optional<std::string_view> line = reader.readUntil("\r\n", 16, kWaitMs);
    ASSERT_TRUE(line.has_value()) << "frame " << i << ": " << connection.errorCode().message();
    // The number is taken out before readExactly, which may move the bytes that line points to;
    // stoul stops at the "\r".
    const std::size_t size = std::stoul(std::string(*line));
    ASSERT_EQ(size, bodies[i].size());
    const std::optional<std::string_view> body = reader.readExactly(size, kWaitMs);
    ASSERT_TRUE(body.has_value()) << "frame " << i;
    // Compared inside ASSERT_TRUE so that a failure names the frame instead of printing two binary
    // bodies.
    ASSERT_TRUE(*body == bodies[i]) << "frame " << i;
  }
  writer.join();
  EXPECT_EQ(reader.buffered(), "");
}

}  // namespace
}  // namespace wirekit
