// Host texts to endpoints: literals are read here and never reach the
// system's resolver; texts that are no host name are refused without asking.
// Names themselves are looked up in tcp_connection_open_test.cpp, through
// resolvers of the test's own.
#include "net/name_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/endpoint.h"

namespace wirekit::lookup {
namespace {

struct HostCase {
  std::string host;
  int result = 0;
  const char* endpoint = "";  // formatEndpoint of the one endpoint, when result is 0
};

class HostEndpointsTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostEndpointsTest, ReadsLiteralsAndRefusesWhatIsNoName) {
  const HostCase& c = GetParam();
  std::vector<sock::Endpoint> out{sock::Endpoint{}};  // cleared by the call
  // Time 0: a text that did go to the resolver could not be answered in it.
  ASSERT_EQ(hostEndpoints(c.host, 8080, 0, out), c.result) << c.host;
  if (c.result == 0) {
    ASSERT_EQ(out.size(), 1U);
    EXPECT_EQ(sock::formatEndpoint(out[0]), c.endpoint);
  } else {
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostEndpointsTest,
    ::testing::Values(HostCase{.host = "127.0.0.1", .endpoint = "127.0.0.1:8080"},
                      HostCase{.host = "::1", .endpoint = "[::1]:8080"},
                      HostCase{.host = "[::1]", .endpoint = "[::1]:8080"},
                      HostCase{.host = "[2001:db8::7]", .endpoint = "[2001:db8::7]:8080"},
                      HostCase{.host = "[127.0.0.1]", .result = sock::kHostNotFound},
                      HostCase{.host = "", .result = sock::kHostNotFound},
                      HostCase{.host = "127.1", .result = sock::kHostNotFound},
                      HostCase{.host = "0x7f.1", .result = sock::kHostNotFound},
                      HostCase{.host = "2130706433", .result = sock::kHostNotFound},
                      HostCase{.host = "0.0.0.0", .result = sock::kHostNotFound},
                      HostCase{.host = "bad name", .result = sock::kHostNotFound},
                      HostCase{.host = "a/b", .result = sock::kHostNotFound},
                      HostCase{.host = std::string("a\0b", 3), .result = sock::kHostNotFound},
                      HostCase{.host = std::string(kMaxNameLength + 1, 'a'),
                               .result = sock::kHostNotFound}));

TEST(AddAnswerTest, KeepsBothFamiliesUpToTheLimitAndNothingElse) {
  in_addr address{};
  ASSERT_TRUE(sock::parseIpv4("192.0.2.1", address));
  const sock::Endpoint v4 = sock::ipv4Endpoint(address, 80);
  sock::Endpoint v6;
  ASSERT_TRUE(sock::parseIpv6("2001:db8::1", 80, v6));
  std::vector<sock::Endpoint> out;
  const auto add = [&](const sock::Endpoint& e, int family, std::size_t length) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    addAnswer(family, reinterpret_cast<const sockaddr*>(&e.storage), length, out);
  };
  add(v4, AF_INET, sizeof(sockaddr_in));
  add(v6, AF_INET6, sizeof(sockaddr_in6));
  add(v4, AF_UNSPEC, sizeof(sockaddr_in));                // another family
  add(v4, AF_INET, sizeof(sockaddr_storage) + 1);         // longer than an endpoint holds
  addAnswer(AF_INET, nullptr, sizeof(sockaddr_in), out);  // no address
  ASSERT_EQ(out.size(), 2U);
  EXPECT_EQ(sock::formatEndpoint(out[0]), "192.0.2.1:80");
  EXPECT_EQ(sock::formatEndpoint(out[1]), "[2001:db8::1]:80");
  for (std::size_t i = 0; i < kMaxAnswers + 3; ++i) add(v4, AF_INET, sizeof(sockaddr_in));
  EXPECT_EQ(out.size(), kMaxAnswers);
}

}  // namespace
}  // namespace wirekit::lookup
