// The parts of the socket layer that the connection's tests cannot see alone:
// start-up, the one socket maker, which codes mean a stream is gone, and the
// tests' own descriptor count.
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include "net/test_support/loopback_peer.h"

namespace wirekit::sock {
namespace {

// Runs a table of the platform's own error codes through isConnectionGone, then checks that
// start-up hands back the version it was given and that one socket moves the descriptor count by
// exactly one. Each row pairs a code with the answer expected for it.
struct GoneCase {
  int code;
  bool gone;
};

class ConnectionGoneTest : public ::testing::TestWithParam<GoneCase> {};

// The code is streamed out because GoneCase has no printer: gtest alone would show a failing row
// as raw bytes.
TEST_P(ConnectionGoneTest, MeansTheStreamIsOverOrNot) {
  EXPECT_EQ(isConnectionGone(GetParam().code), GetParam().gone) << GetParam().code;
}

#ifdef _WIN32
// WSAESHUTDOWN is false: it reports our own earlier shutdown of sending, which isSendShutDown
// matches, and the peer may still be sending.
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectionGoneTest,
    ::testing::Values(GoneCase{WSAECONNRESET, true}, GoneCase{WSAECONNABORTED, true},
                      GoneCase{WSAETIMEDOUT, true}, GoneCase{WSAENOTCONN, true},
                      GoneCase{WSAEHOSTUNREACH, true}, GoneCase{WSAENETUNREACH, true},
                      GoneCase{WSAENETDOWN, true}, GoneCase{WSAEHOSTDOWN, true},
                      GoneCase{WSAEWOULDBLOCK, false}, GoneCase{WSAEINTR, false},
                      GoneCase{WSAESHUTDOWN, false}, GoneCase{WSAEMSGSIZE, false},
                      GoneCase{0, false}));
#else
// EPIPE is true here although isSendShutDown matches it as well: POSIX gives one code for both
// cases. ECONNREFUSED is false, since a refused connect never had a stream to lose.
INSTANTIATE_TEST_SUITE_P(Codes, ConnectionGoneTest,
                         ::testing::Values(GoneCase{ECONNRESET, true}, GoneCase{ECONNABORTED, true},
                                           GoneCase{EPIPE, true}, GoneCase{ETIMEDOUT, true},
                                           GoneCase{ENOTCONN, true}, GoneCase{EHOSTUNREACH, true},
                                           GoneCase{ENETUNREACH, true}, GoneCase{EHOSTDOWN, true},
                                           GoneCase{ENETDOWN, true}, GoneCase{EAGAIN, false},
                                           GoneCase{EINTR, false}, GoneCase{EMSGSIZE, false},
                                           GoneCase{ECONNREFUSED, false}, GoneCase{0, false}));
#endif

TEST(StartupTest, GrantsVersion22AndReleasesIt) {
  StartupRecord record{};
  // An assertion, so that a failed start-up returns before cleanupLibrary: WSACleanup may only
  // follow a WSAStartup that succeeded.
  ASSERT_EQ(startupLibrary(0x0202, record), 0);
  EXPECT_EQ(grantedVersion(record), 0x0202);
  EXPECT_EQ(cleanupLibrary(), 0);
}

TEST(DescriptorCountTest, SeesASocketOpenAndClose) {
  using loopback::canCountDescriptors;
  using loopback::openDescriptorCount;
  if (!canCountDescriptors()) GTEST_SKIP() << "this platform cannot count open descriptors";
  const loopback::LibraryGuard library;
  ASSERT_EQ(library.result(), 0);
  // Counted after the guard, so whatever start-up opens is already in the baseline.
  const std::size_t before = openDescriptorCount();
  ASSERT_GT(before, 0U);
  {
    // The inner block ends the socket's life before the last count: a baseline of 7 must read 8
    // here and 7 again afterwards.
    const loopback::Socket socket(openStreamSocket(AF_INET));
    ASSERT_TRUE(socket.valid());
    EXPECT_EQ(openDescriptorCount(), before + 1);
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace wirekit::sock
