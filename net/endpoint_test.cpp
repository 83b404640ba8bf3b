// Address texts to endpoints and back: the strict IPv4 parser, IPv6
// literals, the text of an endpoint, and comparing two.
#include "net/endpoint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace wirekit::sock {
namespace {

// Checks the endpoint functions without opening a socket. Two tables drive the parsers: each IPv4
// row gives a text, the verdict and the expected bytes, and each IPv6 row gives a text and what
// formatEndpoint should make of the result. The plain tests then build endpoints with the same
// parsers and check formatting at the port limits and comparison, including fields that comparison
// must ignore.
struct Ipv4Case {
  const char* text;
  bool valid;
  std::array<unsigned char, 4> bytes;  // network order, when valid
};

class ParseIpv4Test : public ::testing::TestWithParam<Ipv4Case> {};

TEST_P(ParseIpv4Test, AcceptsOnlyStrictDottedDecimal) {
  const Ipv4Case& c = GetParam();
  in_addr out{};
  // A wrong verdict ends the test here, so the bytes are compared only after a parse that
  // succeeded as expected.
  ASSERT_EQ(parseIpv4(c.text, out), c.valid);
  if (c.valid) {
    std::array<unsigned char, 4> got{};
    std::memcpy(got.data(), &out, got.size());
    EXPECT_EQ(got, c.bytes);
  }
}

// Fills the bytes of refused rows; the test does not read them when valid is false.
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

struct Ipv6Case {
  const char* text;
  const char* shown;  // formatEndpoint with port 80, or nullptr when refused
};

class ParseIpv6Test : public ::testing::TestWithParam<Ipv6Case> {};

TEST_P(ParseIpv6Test, ReadsLiteralsAndFormatsThemShortest) {
  const Ipv6Case& c = GetParam();
  Endpoint endpoint;
  // The expected text doubles as the verdict: a null shown means that the parse must fail.
  ASSERT_EQ(parseIpv6(c.text, 80, endpoint), c.shown != nullptr);
  if (c.shown != nullptr) {
    EXPECT_EQ(endpoint.family(), AF_INET6);
    EXPECT_EQ(formatEndpoint(endpoint), c.shown);
  }
}

// Different spellings of one address must give one text, so the long form of ::1 and the
// upper-case row come out short and in lower case. "::" is accepted here although the IPv4 parser
// refuses 0.0.0.0. Brackets are refused on input even though formatEndpoint writes them.
INSTANTIATE_TEST_SUITE_P(Texts, ParseIpv6Test,
                         ::testing::Values(Ipv6Case{"::1", "[::1]:80"},
                                           Ipv6Case{"0:0:0:0:0:0:0:1", "[::1]:80"},
                                           Ipv6Case{"2001:db8::5", "[2001:db8::5]:80"},
                                           Ipv6Case{"2001:DB8:0:0:0:0:0:5", "[2001:db8::5]:80"},
                                           Ipv6Case{"::ffff:192.0.2.1", "[::ffff:192.0.2.1]:80"},
                                           Ipv6Case{"::", "[::]:80"}, Ipv6Case{"[::1]", nullptr},
                                           Ipv6Case{"1:2:3:4:5:6:7:8:9", nullptr},
                                           Ipv6Case{"127.0.0.1", nullptr}, Ipv6Case{"", nullptr},
                                           Ipv6Case{"localhost", nullptr},
                                           Ipv6Case{nullptr, nullptr}));

TEST(FormatEndpointTest, ShowsIpv4AndPortAndNothingForAnotherFamily) {
  in_addr address{};
  ASSERT_TRUE(parseIpv4("192.0.2.7", address));
  EXPECT_EQ(formatEndpoint(ipv4Endpoint(address, 65535)), "192.0.2.7:65535");
  EXPECT_EQ(formatEndpoint(ipv4Endpoint(address, 0)), "192.0.2.7:0");
  // A default Endpoint has neither IP family, so the text is empty rather than a made-up address.
  EXPECT_EQ(formatEndpoint(Endpoint{}), "");
}

TEST(SameAddressAndPortTest, ComparesFamilyAddressAndPortOnly) {
  in_addr a{};
  in_addr b{};
  ASSERT_TRUE(parseIpv4("127.0.0.1", a));
  ASSERT_TRUE(parseIpv4("127.0.0.2", b));
  EXPECT_TRUE(sameAddressAndPort(ipv4Endpoint(a, 5), ipv4Endpoint(a, 5)));
  EXPECT_FALSE(sameAddressAndPort(ipv4Endpoint(a, 5), ipv4Endpoint(a, 6)));
  EXPECT_FALSE(sameAddressAndPort(ipv4Endpoint(a, 5), ipv4Endpoint(b, 5)));
  Endpoint six;
  Endpoint sixScoped;
  ASSERT_TRUE(parseIpv6("::1", 5, six));
  ASSERT_TRUE(parseIpv6("::1", 5, sixScoped));
  // The scope and flow label of one end may differ from the other's.
  sockaddr_in6 raw{};
  // The fields are changed in a copy that is then written back, leaving address and port as
  // parsed.
  std::memcpy(&raw, &sixScoped.storage, sizeof raw);
  raw.sin6_scope_id = 3;
  raw.sin6_flowinfo = 9;
  std::memcpy(&sixScoped.storage, &raw, sizeof raw);
  EXPECT_TRUE(sameAddressAndPort(six, sixScoped));
  // Both have port 5, so the family alone already tells them apart.
  EXPECT_FALSE(sameAddressAndPort(six, ipv4Endpoint(a, 5)));
  // Equal contents are not enough: without an IP family there is no address to compare.
  EXPECT_FALSE(sameAddressAndPort(Endpoint{}, Endpoint{}));
}

}  // namespace
}  // namespace wirekit::sock
