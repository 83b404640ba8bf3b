// Test support: fixtures for tests of openHost against real peers on
// loopback, and for those that run again in a child of their own inside new
// mount and network namespaces (private_namespaces.h), where hosts files, name
// servers and firewall rules are the test's own.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "net/test_support/private_namespaces.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit::loopback {

inline long long msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// A listener on [::1] or 127.0.0.1, on the port given or one the system picks.
inline Socket listenOn(bool ipv6, std::uint16_t port = 0) {
  Socket socket(openSocket(ipv6 ? AF_INET6 : AF_INET));
  if (!socket.valid()) return {};
  const int bound = ipv6 ? bindLoopbackIpv6(socket.get(), port) : bindLoopback(socket.get(), port);
  if (bound != 0 || listenOn(socket.get(), 16) != 0) return {};
  return socket;
}

inline std::uint16_t portOf(const Socket& socket) {
  return socket.valid() ? localPort(socket.get()) : 0;
}

// The socket library started and one connection with a start held.
class OpenHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(library.result(), 0);
    ASSERT_EQ(connection.startup(), 0);
  }
  void TearDown() override { connection.cleanup(); }

  LibraryGuard library;
  TcpConnection connection;
};

// The test runs again in a child in namespaces of its own; in this process
// it only starts that child and checks that it passed.
class PrivateNameTest : public OpenHostTest {
 protected:
  void SetUp() override {
    if (!privatens::inside()) {
      std::string why;
      if (!privatens::available(why)) GTEST_SKIP() << why;
      const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
      const std::string name = std::string(test->test_suite_name()) + "." + test->name();
      ASSERT_EQ(privatens::rerunTest(name, 100'000), 0)
          << "the run in namespaces of its own failed (its output is above)";
      return;
    }
    OpenHostTest::SetUp();
  }
  void TearDown() override {
    if (privatens::inside()) OpenHostTest::TearDown();
  }
  // True in the child, where the test itself runs.
  static bool runsHere() { return privatens::inside(); }

  static void useHosts(const std::string& hosts,
                       const std::string& resolverOptions = "timeout:20 attempts:1") {
    std::string why;
    ASSERT_TRUE(privatens::useHostsAndResolver(hosts, why, resolverOptions)) << why;
  }
};

}  // namespace wirekit::loopback
