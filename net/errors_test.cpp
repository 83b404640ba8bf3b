// socketCategory(): a table of codes to messages and std::errc conditions for each
// platform, the same comparisons after real failures on loopback, the close reasons'
// names, and waitAnyReadable's exception.
#include "wirekit/net/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/wait_any.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#endif

namespace wirekit {
namespace {

using Reason = TcpConnection::CloseReason;

// One row of the table behind SocketCodeTest. The code is wrapped in an error_code of
// socketCategory(), then its message is compared with text and its portable condition with
// condition. The name becomes the suffix of the test's name, so it must be unique within the table
// and hold only characters GoogleTest accepts there.
struct CodeCase {
  const char* name;
  int code;
  std::optional<std::errc> condition;  // none: no std::errc means this
  const char* text;                    // exact; nullptr: the system's own text
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for
void PrintTo(const CodeCase& c, std::ostream* out) {
  *out << c.name;
}

// Whether text is well-formed UTF-8.
bool isUtf8(const std::string& text) {
  // Each round reads one lead byte, derives the length of the sequence from it, checks the bytes
  // that follow and jumps past them. For the bytes C3 A9 the lead gives length 2, and A9 & C0 is
  // 80, so the pair is accepted. An empty text is well-formed.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0x80) {
      // Reached by 80 to C1: continuation bytes without a lead, and the leads C0 and C1, which
      // could only start overlong forms.
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end of a text cut off
    // inside a character.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The toolkit's own codes read the same on every platform.
constexpr const char* kNotStartedText = "the socket library is not started";

#ifdef _WIN32
// The system's own messages are left as nullptr here, and only the toolkit's fixed words are
// compared exactly. WSANOTINITIALISED and WSAHOST_NOT_FOUND have no std::errc counterpart, so
// their rows carry no condition.
constexpr CodeCase kCases[] = {
    {"Success", 0, std::nullopt, "success"},
    {"Refused", WSAECONNREFUSED, std::errc::connection_refused, nullptr},
    {"TimedOut", WSAETIMEDOUT, std::errc::timed_out, "timed out"},
    {"Reset", WSAECONNRESET, std::errc::connection_reset, nullptr},
    {"HostUnreachable", WSAEHOSTUNREACH, std::errc::host_unreachable, nullptr},
    {"SendAfterShutdown", WSAESHUTDOWN, std::errc::broken_pipe, nullptr},
    {"WouldBlock", WSAEWOULDBLOCK, std::errc::operation_would_block, nullptr},
    {"Aborted", WSAECONNABORTED, std::errc::connection_aborted, nullptr},
    {"NotConnected", WSAENOTCONN, std::errc::not_connected, nullptr},
    {"AddressInUse", WSAEADDRINUSE, std::errc::address_in_use, nullptr},
    {"NetworkUnreachable", WSAENETUNREACH, std::errc::network_unreachable, nullptr},
    {"Interrupted", WSAEINTR, std::errc::interrupted, nullptr},
    {"NotStarted", WSANOTINITIALISED, std::nullopt, kNotStartedText},
    {"HostNotFound", WSAHOST_NOT_FOUND, std::nullopt, "host not found"},
    {"MessageTooLong", WSAEMSGSIZE, std::errc::message_size, "message too long"},
    {"InvalidArgument", WSAEINVAL, std::errc::invalid_argument, "invalid argument"},
    {"NameServerDidNotAnswer", WSATRY_AGAIN, std::errc::resource_unavailable_try_again, nullptr},
    {"NoMemoryForALookup", ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory, nullptr},
};
#else
// Carries the same row names and conditions as the Windows table, so both platforms promise
// callers the same portable comparisons. The two codes without an errno of their own are taken
// from the socket layer's constants.
constexpr CodeCase kCases[] = {
    {"Success", 0, std::nullopt, "success"},
    {"Refused", ECONNREFUSED, std::errc::connection_refused, "Connection refused"},
    {"TimedOut", ETIMEDOUT, std::errc::timed_out, "timed out"},
    {"Reset", ECONNRESET, std::errc::connection_reset, "Connection reset by peer"},
    {"HostUnreachable", EHOSTUNREACH, std::errc::host_unreachable, nullptr},
    {"SendAfterShutdown", EPIPE, std::errc::broken_pipe, "Broken pipe"},
    {"WouldBlock", EWOULDBLOCK, std::errc::operation_would_block, nullptr},
    {"Aborted", ECONNABORTED, std::errc::connection_aborted, nullptr},
    {"NotConnected", ENOTCONN, std::errc::not_connected, nullptr},
    {"AddressInUse", EADDRINUSE, std::errc::address_in_use, nullptr},
    {"NetworkUnreachable", ENETUNREACH, std::errc::network_unreachable, nullptr},
    {"Interrupted", EINTR, std::errc::interrupted, nullptr},
    {"NotStarted", sock::kNotStarted, std::nullopt, kNotStartedText},
    {"HostNotFound", sock::kHostNotFound, std::nullopt, "host not found"},
    {"MessageTooLong", EMSGSIZE, std::errc::message_size, "message too long"},
    {"InvalidArgument", EINVAL, std::errc::invalid_argument, "invalid argument"},
    {"NameServerDidNotAnswer", EAGAIN, std::errc::resource_unavailable_try_again, nullptr},
    {"NoMemoryForALookup", ENOMEM, std::errc::not_enough_memory, nullptr},
};
#endif

class SocketCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(SocketCodeTest, HasWordsAndItsPortableCondition) {
  const CodeCase& c = GetParam();
  const std::error_code code(c.code, socketCategory());
  const std::string message = code.message();
  std::printf("%d: %s\n", c.code, message.c_str());
  if (c.text != nullptr) {
    EXPECT_EQ(message, c.text);
  } else {
#ifndef _WIN32
    // A row without fixed words must pass the system's text through unchanged.
    EXPECT_EQ(message, std::strerror(c.code));
#endif
    EXPECT_EQ(message.find("Unknown"), std::string::npos) << message;
    // The numbered text is the category's fallback for a code the system has no words for; a code
    // in the table must not end up there.
    EXPECT_NE(message, "socket error " + std::to_string(c.code));
  }
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
  EXPECT_TRUE(isUtf8(message)) << message;
  // An error_code is true for any nonzero value, so only the success row may be false.
  EXPECT_EQ(static_cast<bool>(code), c.code != 0);
  if (c.condition) {
    EXPECT_TRUE(code == *c.condition) << message;
    // Checks the mapping itself, where the comparison above checks what a caller would write.
    EXPECT_EQ(code.default_error_condition(), std::make_error_condition(*c.condition));
  } else {
    // Code 0 yields a default error_condition, which belongs to the generic category. Another code
    // without a generic errno keeps its own number in the socket category, so it cannot be
    // mistaken for some std::errc.
    EXPECT_EQ(&code.default_error_condition().category(),
              c.code == 0 ? &std::generic_category() : &socketCategory());
  }
  // Conditions are told apart: no code stands for a refusal but a refusal's.
  EXPECT_EQ(code == std::errc::connection_refused, c.condition == std::errc::connection_refused);
}

INSTANTIATE_TEST_SUITE_P(Codes, SocketCodeTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SocketCategoryTest, HasItsNameAndNamesACodeItDoesNotKnow) {
  EXPECT_STREQ(socketCategory().name(), "wirekit.socket");
  // Error codes compare their categories by address, so every call has to return the same object.
  EXPECT_EQ(&socketCategory(), &socketCategory());
  // The number has to appear in the message whether the words come from the system or from the
  // fallback.
  const std::string text = std::error_code(987'654, socketCategory()).message();
  EXPECT_NE(text.find("987654"), std::string::npos) << text;
}

TEST(CloseReasonTest, EachReasonHasItsName) {
  EXPECT_EQ(toString(Reason::none), "none");
  EXPECT_EQ(toString(Reason::local), "local");
  EXPECT_EQ(toString(Reason::peerShutdown), "peerShutdown");
  EXPECT_EQ(toString(Reason::lost), "lost");
}

// The same comparisons after real failures.
class ErrorCodeTest : public ::testing::Test {
 protected:
  // The library is checked first because the connection's startup depends on it. A fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_EQ(connection.startup(), 0);
  }
  void TearDown() override { connection.cleanup(); }

  // Declared before connection, so it is destroyed after it and the library outlives the
  // connection.
  loopback::LibraryGuard library;
  TcpConnection connection;
};

TEST_F(ErrorCodeTest, ARefusedOpenComparesAsConnectionRefused) {
  // Bound but not listening, the socket holds its port for the whole test, so no other process can
  // take it and accept the connection.
  const loopback::Listener refusing(/*listen=*/false);
  ASSERT_NE(refusing.port(), 0);
  ASSERT_FALSE(connection.open("127.0.0.1", refusing.port(), 5000));
  EXPECT_TRUE(connection.errorCode() == std::errc::connection_refused)
      << connection.errorCode().message();
  EXPECT_EQ(connection.errorCode().value(), connection.lastError());
  EXPECT_EQ(&connection.errorCode().category(), &socketCategory());
}

TEST_F(ErrorCodeTest, AnOpenWithoutAStartSaysSo) {
  // The fixture has already started the library, so the error must come from this object's own
  // missing startup() call.
  TcpConnection unstarted;
  ASSERT_FALSE(unstarted.open("127.0.0.1", 9, 1000));
  EXPECT_EQ(unstarted.errorCode().message(), kNotStartedText);
}

// The steps build on one another: the connection first has nothing to read, then times out, then
// gives up sending, and is finally reset by the peer. Each failure must replace the error left by
// the one before.
TEST_F(ErrorCodeTest, LiveConnectionFailuresCompareAsTheirConditions) {
  loopback::Listener listener;
  ASSERT_TRUE(connection.open("127.0.0.1", listener.port(), 5000));
  loopback::Socket peer = listener.accept();
  ASSERT_TRUE(peer.valid());
  EXPECT_FALSE(connection.errorCode());

  // The peer has sent nothing, so the empty result means "no data yet" and not a closed
  // connection.
  EXPECT_TRUE(connection.receive().empty());
  EXPECT_TRUE(connection.errorCode() == std::errc::operation_would_block)
      << connection.errorCode().message();

  std::string into;
  // Waits 20 ms for one byte that never comes.
  EXPECT_EQ(connection.receiveExactly(into, 1, 20), 0U);
  EXPECT_TRUE(connection.errorCode() == std::errc::timed_out) << connection.errorCode().message();

  // Ends only the sending direction; receiving has to stay open for the reset checked below.
  ASSERT_TRUE(connection.shutdownSend());
  EXPECT_EQ(connection.send("x"), sock::kSocketError);
  EXPECT_TRUE(connection.errorCode() == std::errc::broken_pipe) << connection.errorCode().message();

  // Makes the close send a reset instead of an orderly end, which would count as peerShutdown and
  // not as lost.
  ASSERT_EQ(loopback::setResetOnClose(peer.get()), 0);
  peer.reset();
  // The reset may take a moment to arrive; reading before it does could report
  // operation_would_block again.
  ASSERT_TRUE(connection.waitReadable(loopback::kPeerWaitMs));
  EXPECT_TRUE(connection.receive().empty());
  EXPECT_EQ(connection.closeReason(), Reason::lost);
  EXPECT_TRUE(connection.errorCode() == std::errc::connection_reset)
      << connection.errorCode().message();
}

TEST(WaitAnyErrorTest, AFailedWaitThrowsInTheSocketCategory) {
  loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
#ifdef _WIN32
  // A handle that is no socket makes WSAPoll fail.
  TcpConnection bogus;
  bogus.socketHandle = static_cast<sock::SocketHandle>(0x7FFF'FFF0);
  std::vector<TcpConnection*> connections{&bogus};
  const std::errc expected = std::errc::not_a_socket;
#else
  // More entries than descriptors allowed makes poll fail.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards. With 100 entries
  // against a limit of 64, poll refuses the call with EINVAL.
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  // Null entries are enough, because it is their number that makes the call fail.
  std::vector<TcpConnection*> connections(100, nullptr);
  const std::errc expected = std::errc::invalid_argument;
#endif
  // The exception is kept and examined later, so that the handle or the limit is restored before
  // an assertion can leave the test.
  std::optional<std::system_error> caught;
  try {
    static_cast<void>(waitAnyReadable(connections, 0));
  } catch (const std::system_error& e) {
    caught = e;
  }
#ifdef _WIN32
  // The made-up handle must be gone before bogus is destroyed, so that its cleanup does not act on
  // it.
  bogus.socketHandle = sock::kInvalidSocket;
#else
  ::setrlimit(RLIMIT_NOFILE, &saved);
#endif
  ASSERT_TRUE(caught.has_value());
  EXPECT_EQ(&caught->code().category(), &socketCategory());
  EXPECT_TRUE(caught->code() == expected) << caught->code().message();
}

}  // namespace
}  // namespace wirekit
