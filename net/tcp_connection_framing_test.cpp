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

#include "net/test_support/connection_test.h"
#include "net/test_support/loopback_peer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

using Reason = TcpConnection::CloseReason;
// receiveUntil returns this whenever it ends without a delimiter found: at the peer's end, the
// deadline, the byte limit, on an empty delimiter or with no open connection.
constexpr std::size_t npos = std::string::npos;

using loopback::patternBytes;

using FramingTest = loopback::OpenConnectionTest;

// Picks the call under test, and with it the meaning of count and result below.
enum class Read { exactly, until };

// One case: what the peer does, the call, and what it leaves. A field left out
// of a case has the value given here.
struct FramedCase {
  // Also becomes the last part of the GoogleTest name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name = "";
  std::vector<std::string> pieces{};  // the peer's writes, apart in time
  // Also picks how the leftover is checked: with an end, the stream can be read out to it; without
  // one, the test can only look that nothing is pending.
  bool peerEnds = false;              // an orderly end after the last piece
  Read read = Read::exactly;
  std::size_t count = 0;  // receiveExactly's count, receiveUntil's maxBytes
  // A view, not a copy: give it a string literal, since a temporary string would be gone before
  // the case runs.
  std::string_view delimiter{};
  // Part of frame, but not of receiveExactly's result: "old" with a count of 4 gives the frame
  // "old1234" and the result 4.
  std::string prefill{};  // into before the call
  // Must outlast the writer's pauses of 30 ms before each piece. The cases that wait for the
  // deadline set 600, so that two pieces, due after about 60 ms, are in well before it.
  int timeoutMs = 5000;
  // For receiveExactly the bytes appended; for receiveUntil the offset in into just past the
  // delimiter, which counts the prefill: "HEAD\r" completed by "\n" gives 6, though one byte was
  // needed.
  std::size_t result = 0;
  std::string frame{};           // the start of into after the call
  // False where receiveUntil succeeds: it appends whatever a read brings, so bytes after the
  // delimiter may be in into already. How many depends on timing, so the size is not checked.
  bool nothingBeyond = true;     // into holds the frame and no more
  // Compared with the tail of into and the unread stream joined together, so it does not matter on
  // which side of that split a byte landed.
  std::string rest{};            // what the stream still holds after into
  Reason reason = Reason::none;  // right after the call
  // Stays 0 when the peer's orderly end cut the read short; only reason tells of that.
  int error = 0;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const FramedCase& c, std::ostream* out) {
  *out << c.name;
}

class FramedReadTest : public FramingTest, public ::testing::WithParamInterface<FramedCase> {};

// The writer plays the peer while this thread makes the one call. The outcome is checked first,
// then the bytes in into, and last what the stream still holds.
TEST_P(FramedReadTest, TakesTheFrameAndLeavesTheNextBytes) {
  const FramedCase& c = GetParam();
  loopback::PeerThread writer([&] {
    for (const std::string& piece : c.pieces) {
      // The pause comes before the first piece too, so the call usually starts with nothing to
      // read and has to wait. Without the gaps, TCP could hand over several pieces in one read and
      // the splits would go untested.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      if (!loopback::sendAll(peer.get(), piece)) return;
    }
    // The end follows the last piece in the stream, so the reader gets all the bytes before it.
    if (c.peerEnds) loopback::shutdownSending(peer.get());
  });
  std::string into = c.prefill;
  const std::size_t result = c.read == Read::exactly
                                 ? connection.receiveExactly(into, c.count, c.timeoutMs)
                                 : connection.receiveUntil(into, c.delimiter, c.count, c.timeoutMs);
  // The result, reason and error are checked before the rest is read, because later reads on the
  // connection can change the last two.
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(connection.closeReason(), c.reason);
  EXPECT_EQ(connection.lastError(), c.error);
  // substr cuts the length to what is there, so an into that is too short fails the comparison
  // instead of throwing.
  EXPECT_EQ(into.substr(0, c.frame.size()), c.frame);
  if (c.nothingBeyond) {
    EXPECT_EQ(into.size(), c.frame.size());
  }
  // Once the writer is done no piece is still to be sent, so the look for pending bytes below
  // cannot come too early.
  writer.join();
  if (c.peerEnds) {
    // The min keeps substr from throwing when into is shorter than the frame. With into "A\r\nB"
    // and a frame of 3 bytes, the tail "B" and the stream's "more" make "Bmore".
    EXPECT_EQ(into.substr(std::min(into.size(), c.frame.size())) + restUntilEnd(), c.rest);
  } else {
    // The peer holds its end open and sends no more: nothing is pending.
    EXPECT_TRUE(connection.isOpen());
    EXPECT_FALSE(connection.waitReadable(0));
    EXPECT_EQ(into.substr(std::min(into.size(), c.frame.size())), c.rest);
  }
}

// 27 bytes. The case that splits it sends 15, then 11, then "\nBODY", so 26 bytes end in "\r\n\r".
// If the pieces are read one by one, the search resumes at 26 - 3 = 23, finds the delimiter there
// and returns 23 + 4 = 27.
constexpr std::string_view kHeader = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";

// Two traces: a count of 8 against "ab", "cde", "fgh|NEXT" asks for 8, then 6, then 3 bytes, so
// "|NEXT" stays in the stream. A maxBytes of 4 against "0123456789\n" takes "0123", finds no
// delimiter, and the next pass stops with kMessageTooLong before reading more.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramedReadTest,
    ::testing::Values(FramedCase{.name = "ExactlyAcrossThreeWrites",
                                 .pieces = {"ab", "cde", "fgh|NEXT"},
                                 .peerEnds = true,
                                 .read = Read::exactly,
                                 .count = 8,
                                 .result = 8,
                                 .frame = "abcdefgh",
                                 .rest = "|NEXT"},
                      FramedCase{.name = "ExactlyAppendsAfterWhatIntoHeld",
                                 .pieces = {"12", "34rest"},
                                 .peerEnds = true,
                                 .read = Read::exactly,
                                 .count = 4,
                                 .prefill = "old",
                                 .result = 4,
                                 .frame = "old1234",
                                 .rest = "rest"},
                      FramedCase{.name = "ExactlyZeroTakesNothing",
                                 .pieces = {"abc"},
                                 .peerEnds = true,
                                 .read = Read::exactly,
                                 .count = 0,
                                 .result = 0,
                                 .rest = "abc"},
                      FramedCase{.name = "ExactlyAtTheEnd",
                                 .pieces = {"abc", "de"},
                                 .peerEnds = true,
                                 .read = Read::exactly,
                                 .count = 8,
                                 .result = 5,
                                 .frame = "abcde",
                                 .reason = Reason::peerShutdown},
                      FramedCase{.name = "ExactlyAtTheDeadline",
                                 .pieces = {"abc"},
                                 .read = Read::exactly,
                                 .count = 8,
                                 .timeoutMs = 600,
                                 .result = 3,
                                 .frame = "abc",
                                 .error = sock::kTimedOut},
                      FramedCase{.name = "ExactlyOnlyLooksAtZero",
                                 .read = Read::exactly,
                                 .count = 8,
                                 .timeoutMs = 0,
                                 .result = 0,
                                 .error = sock::kTimedOut},
                      FramedCase{.name = "ExactlyAMegabyteInPieces",
                                 .pieces = {patternBytes(300'000), patternBytes(700'000) + "tail"},
                                 .peerEnds = true,
                                 .read = Read::exactly,
                                 .count = 1'000'000,
                                 .result = 1'000'000,
                                 .frame = patternBytes(300'000) + patternBytes(700'000),
                                 .rest = "tail"},
                      FramedCase{.name = "UntilADelimiterSplitAcrossWrites",
                                 .pieces = {"GET / HTTP/1.1\r", "\nHost: x\r\n\r", "\nBODY"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "\r\n\r\n",
                                 .result = kHeader.size(),
                                 .frame = std::string(kHeader),
                                 .nothingBeyond = false,
                                 .rest = "BODY"},
                      FramedCase{.name = "UntilADelimiterAlreadyInInto",
                                 .pieces = {"more"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "\r\n",
                                 .prefill = "A\r\nB",
                                 .result = 3,
                                 .frame = "A\r\n",
                                 .nothingBeyond = false,
                                 .rest = "Bmore"},
                      FramedCase{.name = "UntilADelimiterStartingInInto",
                                 .pieces = {"\nrest"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "\r\n",
                                 .prefill = "HEAD\r",
                                 .result = 6,
                                 .frame = "HEAD\r\n",
                                 .nothingBeyond = false,
                                 .rest = "rest"},
                      FramedCase{.name = "UntilTheFirstOfTwo",
                                 .pieces = {"a;b;c"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = ";",
                                 .result = 2,
                                 .frame = "a;",
                                 .nothingBeyond = false,
                                 .rest = "b;c"},
                      FramedCase{.name = "UntilAtTheEnd",
                                 .pieces = {"no ", "delimiter"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "\n",
                                 .result = npos,
                                 .frame = "no delimiter",
                                 .reason = Reason::peerShutdown},
                      FramedCase{.name = "UntilAtTheDeadline",
                                 .pieces = {"part", "ial"},
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "\n",
                                 .timeoutMs = 600,
                                 .result = npos,
                                 .frame = "partial",
                                 .error = sock::kTimedOut},
                      FramedCase{.name = "UntilNeverMoreThanMaxBytes",
                                 .pieces = {"0123456789\n"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 4,
                                 .delimiter = "\n",
                                 .result = npos,
                                 .frame = "0123",
                                 .rest = "456789\n",
                                 .error = sock::kMessageTooLong},
                      FramedCase{.name = "UntilAnEmptyDelimiterIsRefused",
                                 .pieces = {"abc"},
                                 .peerEnds = true,
                                 .read = Read::until,
                                 .count = 1000,
                                 .delimiter = "",
                                 .result = npos,
                                 .rest = "abc",
                                 .error = sock::kInvalidArgument}),
    [](const ::testing::TestParamInfo<FramedCase>& param) { return param.param.name; });

// The timeouts of -1 never come into play: both reads check for an open connection before they set
// a deadline. receiveUntil searches into even before that check, so "ep" at offset 1 of "kept"
// gives 1 + 2 = 3.
TEST(FramingWithoutSocketTest, EveryCallFailsAtOnceAndKeepsLastError) {
  TcpConnection connection;
  std::string into = "kept";
  EXPECT_FALSE(connection.setDeadPeerTimeout(1000));
  EXPECT_FALSE(connection.shutdownSend());
  EXPECT_EQ(connection.receiveExactly(into, 4, -1), 0U);
  EXPECT_EQ(connection.receiveUntil(into, "\n", 100, -1), npos);
  // The failed calls leave the error as it was, so a caller must go by their return values here.
  EXPECT_EQ(connection.lastError(), 0);
  EXPECT_EQ(into, "kept");
  // What into holds already is still found.
  EXPECT_EQ(connection.receiveUntil(into, "ep", 100, -1), 3U);
}

}  // namespace
}  // namespace wirekit
