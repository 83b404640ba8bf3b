// Test support: a test that runs again in a child process of its own, inside
// new mount and network namespaces, where it may replace /etc/hosts and
// /etc/resolv.conf, run a DNS server on 127.0.0.1 and add firewall rules,
// none of which the machine outside sees. Linux as root only; elsewhere
// available() says why not. Every wait is bounded.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace wirekit::loopback {

namespace privatens {

// Whether this process can make such namespaces; why not in reason.
bool available(std::string& reason);
// True in the child that rerunTest started.
bool inside();
// Runs this program again with only the test of that full name ("Suite.Name")
// selected, in new mount
// and network namespaces with the loopback interface up, and waits at most
// limitMs (then kills it): the child's exit status, or -1 if it could not run
// or was killed. Its output goes where ours does.
int rerunTest(const std::string& fullName, int limitMs);
// In the child: /etc/hosts holds hostsText, and /etc/resolv.conf names only
// 127.0.0.1 as the name server, waited for 20 s, once. False with why.
bool useHostsAndResolver(const std::string& hostsText, std::string& why);
// In the child: runs nft with these commands (nft -f); whether it succeeded.
bool nft(const std::string& commands);

}  // namespace privatens

// A DNS server on UDP 127.0.0.1:53 that answers every query "no such name"
// (NXDOMAIN), or never answers. For the child of privatens only.
class TestResolver {
 public:
  enum class Mode { noSuchName, silent };
  explicit TestResolver(Mode mode);
  ~TestResolver();
  TestResolver(const TestResolver&) = delete;
  TestResolver& operator=(const TestResolver&) = delete;
  // Whether it is listening.
  [[nodiscard]] bool running() const;
  // The queries it has received so far.
  [[nodiscard]] int queries() const;

 private:
  struct State;
  std::unique_ptr<State> state;
};

}  // namespace wirekit::loopback
