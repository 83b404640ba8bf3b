// The parts of the socket layer that the connection's tests cannot see alone:
// start-up, the address parser, and the tests' own descriptor count.
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "net/test_support/loopback_peer.h"

namespace wirekit::sock {
namespace {

struct Ipv4Case {
  const char* text;
  bool valid;
  std::array<unsigned char, 4> bytes;  // network order, when valid
};

class ParseIpv4Test : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(ParseIpv4Test, AcceptsOnlyStrictDottedDecimal) {
  const Ipv4Case& c = GetParam();
  in_addr out{};
  ASSERT_EQ(parseIpv4(c.text, out), c.valid);
  if (c.valid) {
    std::array<unsigned char, 4> got{};
    std::memcpy(got.data(), &out, got.size());
    EXPECT_EQ(got, c.bytes);
  }
}

constexpr std::array<unsigned char, 4> kNone{};

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIpv4Test,
    ::testing::Values(Ipv4Case{"127.0.0.1", true, {127, 0, 0, 1}},
                      Ipv4Case{"1.0.0.0", true, {1, 0, 0, 0}},
                      Ipv4Case{"255.255.255.255", true, {255, 255, 255, 255}},
                      Ipv4Case{"10.200.3.45", true, {10, 200, 3, 45}},
                      Ipv4Case{"1.2.3.4", true, {1, 2, 3, 4}}, Ipv4Case{"", false, kNone},
                      Ipv4Case{"localhost", false, kNone}, Ipv4Case{"example.com", false, kNone},
                      Ipv4Case{"1.2.3", false, kNone}, Ipv4Case{"1.2.3.4.5", false, kNone},
                      Ipv4Case{"1.2.3.", false, kNone}, Ipv4Case{".1.2.3", false, kNone},
                      Ipv4Case{"1..2.3", false, kNone}, Ipv4Case{"256.0.0.1", false, kNone},
                      Ipv4Case{"1.2.3.1000", false, kNone}, Ipv4Case{"1.2.3.-4", false, kNone},
                      Ipv4Case{"+1.2.3.4", false, kNone}, Ipv4Case{" 1.2.3.4", false, kNone},
                      Ipv4Case{"1.2.3.4 ", false, kNone}, Ipv4Case{"1.2.3.4x", false, kNone},
                      Ipv4Case{"127.1", false, kNone}, Ipv4Case{"2130706433", false, kNone},
                      Ipv4Case{"0x7f.0.0.1", false, kNone}, Ipv4Case{"0177.0.0.1", false, kNone},
                      Ipv4Case{"01.2.3.4", false, kNone}, Ipv4Case{"00.0.0.0", false, kNone},
                      Ipv4Case{"0.0.0.0", false, kNone}, Ipv4Case{"0.1.2.3", false, kNone},
                      Ipv4Case{"0.255.255.255", false, kNone}, Ipv4Case{nullptr, false, kNone}));

struct GoneCase {
  int code;
  bool gone;
};

class ConnectionGoneTest : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ConnectionGoneTest, MeansTheStreamIsOverOrNot) {
  EXPECT_EQ(isConnectionGone(GetParam().code), GetParam().gone) << GetParam().code;
}

#ifdef _WIN32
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
  const std::size_t before = openDescriptorCount();
  ASSERT_GT(before, 0U);
  {
    const loopback::Socket socket(openTcpSocket());
    ASSERT_TRUE(socket.valid());
    EXPECT_EQ(openDescriptorCount(), before + 1);
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace wirekit::sock
