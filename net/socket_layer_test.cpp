// The parts of the socket layer that the connection's tests cannot see alone:
// start-up, the one socket maker, and the tests' own descriptor count.
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include "net/test_support/loopback_peer.h"

namespace wirekit::sock {
namespace {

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
    const loopback::Socket socket(openStreamSocket(AF_INET));
    ASSERT_TRUE(socket.valid());
    EXPECT_EQ(openDescriptorCount(), before + 1);
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace wirekit::sock
