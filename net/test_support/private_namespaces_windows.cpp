// Test support on Windows: no namespaces, so the tests that need them skip.
#include "net/test_support/private_namespaces.h"

namespace wirekit::loopback {

namespace privatens {

bool available(std::string& reason) {
  reason =
      "Windows has no mount or network namespaces: a test cannot give the resolver hosts and "
      "a name server of its own, nor a firewall rule of its own";
  return false;
}

bool inside() {
  return false;
}

int rerunTest(const std::string& /*fullName*/, int /*limitMs*/) {
  return -1;
}

bool useHostsAndResolver(const std::string& /*hostsText*/, std::string& why,
                         const std::string& /*resolverOptions*/) {
  why = "no namespaces on Windows";
  return false;
}

bool nft(const std::string& /*commands*/, std::string* /*output*/) {
  return false;
}

bool ip(const std::vector<std::string>& /*arguments*/) {
  return false;
}

}  // namespace privatens

struct TestResolver::State {};

TestResolver::TestResolver(Mode /*mode*/, int /*delayMs*/) : state(std::make_unique<State>()) {}
TestResolver::TestResolver(const std::vector<std::string>& /*addresses*/, int /*delayMs*/)
    : state(std::make_unique<State>()) {}
TestResolver::~TestResolver() = default;

bool TestResolver::running() const {
  return false;
}

int TestResolver::queries() const {
  return 0;
}

}  // namespace wirekit::loopback
