// Test support over Linux: the partition's namespace (ip netns) and its
// firewall rule (nft), made and removed by the tools' own commands.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/test_support/partition.h"

namespace wirekit::loopback {
namespace {

bool run(const std::string& command) {
  // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): the tools are the point; tests only
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::atomic<int> made{0};

}  // namespace

Partition::Partition() {
#ifdef __linux__
  if (::geteuid() != 0) {
    why = "a partition needs root (a network namespace and an nftables rule)";
    return;
  }
  name = "wk22-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
  if (!run("ip netns add " + name)) {
    why = "ip netns add " + name + " failed";
    name.clear();
    return;
  }
  namespaceFd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (namespaceFd < 0 || !run("ip -n " + name + " link set lo up")) {
    why = "could not enter or set up the namespace " + name;
    return;
  }
  ready = true;
#else
  why = "a partition needs Linux network namespaces";
#endif
}

Partition::~Partition() {
  if (namespaceFd >= 0) ::close(namespaceFd);
  if (name.empty()) return;
  // Removing the namespace removes its table with it; the sockets still open
  // in it keep it alive, nameless, until they close.
  run("ip netns exec " + name + " nft delete table inet wk22-partition");
  run("ip netns del " + name);
}

bool Partition::inside(const std::function<void()>& body) const {
  if (!ready) return false;
  bool entered = false;
  std::thread thread([&] {
#ifdef __linux__
    entered = ::setns(namespaceFd, CLONE_NEWNET) == 0;
#endif
    if (entered) body();
  });
  thread.join();
  return entered;
}

bool Partition::cut() const {
  if (!ready) return false;
  return run("ip netns exec " + name +
             " nft 'add table inet wk22-partition; "
             "add chain inet wk22-partition input { type filter hook input priority 0; }; "
             "add rule inet wk22-partition input meta l4proto tcp drop'");
}

}  // namespace wirekit::loopback
