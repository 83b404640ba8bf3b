// The order in which a race tries a host's addresses.
#include "net/dial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/endpoint.h"

namespace wirekit {
namespace {

// Hands dial::raceOrder lists of parsed addresses and checks the sequence it returns; no
// connection is made. One test compares the whole order of a small mixed list as formatted text.
// The parameterized test puts a single IPv4 address behind a long run of IPv6 ones and checks
// positions by family.
TEST(RaceOrderTest, Ipv6FirstThenTheFamiliesTakeTurns) {
  std::vector<sock::Endpoint> given;
  // A failed ASSERT_TRUE leaves only the lambda, so the test would go on with one address fewer.
  const auto add4 = [&](const char* text) {
    in_addr a{};
    ASSERT_TRUE(sock::parseIpv4(text, a));
    given.push_back(sock::ipv4Endpoint(a, 80));
  };
  const auto add6 = [&](const char* text) {
    sock::Endpoint e;
    ASSERT_TRUE(sock::parseIpv6(text, 80, e));
    given.push_back(e);
  };
  add4("192.0.2.1");
  add4("192.0.2.2");
  add4("192.0.2.1");  // a duplicate
  add4("192.0.2.3");
  add6("2001:db8::1");
  add6("2001:db8::2");
  std::vector<std::string> order;
  for (const sock::Endpoint& e : dial::raceOrder(given)) order.push_back(sock::formatEndpoint(e));
  EXPECT_EQ(order, (std::vector<std::string>{"[2001:db8::1]:80", "192.0.2.1:80", "[2001:db8::2]:80",
                                             "192.0.2.2:80", "192.0.2.3:80"}));
}

struct ManyCase {
  int ipv6;  // the IPv6 answers before the one IPv4 answer
};

class RaceOrderManyTest : public ::testing::TestWithParam<ManyCase> {};

TEST_P(RaceOrderManyTest, TheIpv4AnswerBehindManyIpv6OnesIsTheSecondAttempt) {
  std::vector<sock::Endpoint> given;
  for (int i = 1; i <= GetParam().ipv6; ++i) {
    sock::Endpoint e;
    // The decimal digits are read as hexadecimal groups, so 16 gives ::16; the addresses still all
    // differ, and none counts as a duplicate.
    ASSERT_TRUE(sock::parseIpv6(("2001:db8::" + std::to_string(i)).c_str(), 80, e));
    given.push_back(e);
  }
  in_addr a{};
  ASSERT_TRUE(sock::parseIpv4("192.0.2.1", a));
  given.push_back(sock::ipv4Endpoint(a, 80));
  const std::vector<sock::Endpoint> order = dial::raceOrder(given);
  // Checked with ASSERT because order[0] and order[1] are read next.
  ASSERT_EQ(order.size(), given.size());
  EXPECT_EQ(order[0].family(), AF_INET6);
  EXPECT_EQ(sock::formatEndpoint(order[1]), "192.0.2.1:80");
  for (std::size_t i = 2; i < order.size(); ++i) EXPECT_EQ(order[i].family(), AF_INET6);
}

INSTANTIATE_TEST_SUITE_P(Answers, RaceOrderManyTest,
                         ::testing::Values(ManyCase{16}, ManyCase{20}, ManyCase{300}),
                         [](const ::testing::TestParamInfo<ManyCase>& c) {
                           return std::to_string(c.param.ipv6) + "Ipv6";
                         });

}  // namespace
}  // namespace wirekit
