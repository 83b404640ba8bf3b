// Test support: a test that runs again in a child process of its own, inside
// new mount and network namespaces, where it may replace /etc/hosts and
// /etc/resolv.conf, run a DNS server on 127.0.0.1 and add firewall rules,
// none of which the machine outside sees. Linux as root only; elsewhere
// available() says why not. Every wait is bounded.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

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
// 127.0.0.1 as the name server with these options (by default waited for
// 20 s, once). False with why.
bool useHostsAndResolver(const std::string& hostsText, std::string& why,
                         const std::string& resolverOptions = "timeout:20 attempts:1");
// In the child: runs nft with these commands (nft -f); whether it succeeded.
// What nft writes (a listing) goes to output when one is given.
bool nft(const std::string& commands, std::string* output = nullptr);
// In the child: runs ip with these arguments ("-6 addr add ..."); whether it
// succeeded.
bool ip(const std::vector<std::string>& arguments);

}  // namespace privatens

// A DNS server on UDP 127.0.0.1:53 that answers every query "no such name"
// (NXDOMAIN), never answers, or answers every name with the given addresses
// (A queries with the IPv4 ones, AAAA with the IPv6 ones, other types with
// none); an answer goes out delayMs after its query. For the child of
// privatens only.
class TestResolver {
 public:
  enum class Mode { noSuchName, silent, addresses };
  explicit TestResolver(Mode mode, int delayMs = 0);
  // Mode addresses: IPv4 and IPv6 literals.
  explicit TestResolver(const std::vector<std::string>& addresses, int delayMs = 0);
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
