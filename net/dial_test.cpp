// The order in which a race tries a host's addresses.
#include "net/dial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/endpoint.h"

namespace wirekit {
namespace {

TEST(RaceOrderTest, Ipv6FirstThenTheFamiliesTakeTurns) {
  std::vector<sock::Endpoint> given;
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

}  // namespace
}  // namespace wirekit
