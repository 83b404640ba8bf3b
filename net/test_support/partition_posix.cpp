// Test support over Linux: the partition's namespace (ip netns) and its
// firewall rule (nft), made and removed by the tools' own commands.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "net/test_support/partition.h"

namespace wirekit::loopback {
namespace {

bool run(const std::string& command) {
  // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe): the tools are the point; tests only
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs the command; on failure, why holds the command and the first line it printed.
bool run(const std::string& command, std::string& why) {
  // NOLINTNEXTLINE(cert-env33-c): the tools are the point; tests only
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    why = command + ": " + std::strerror(errno);
    return false;
  }
  std::array<char, 512> line{};
  std::string first;
  // The first line kept, the rest read to the end so that the command is not cut off.
  while (std::fgets(line.data(), static_cast<int>(line.size()), pipe) != nullptr) {
    if (first.empty()) first = line.data();
  }
  const int status = ::pclose(pipe);
  if (status == 0) return true;
  while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
  why = command + ": " + (first.empty() ? "exit status " + std::to_string(status) : first);
  return false;
}

std::atomic<int> made{0};

}  // namespace

Partition::Partition() {
#ifdef __linux__
  if (::geteuid() != 0) {
    why = "not root (euid " + std::to_string(::geteuid()) +
          "): a partition needs a network namespace and an nftables rule";
    return;
  }
  name = "wk22-" + std::to_string(::getpid()) + "-" + std::to_string(made.fetch_add(1));
  if (!run("ip netns add " + name, why)) {
    name.clear();
    return;
  }
  namespaceFd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (namespaceFd < 0) {
    why = "open /run/netns/" + name + ": " + std::strerror(errno);
    return;
  }
  if (!run("ip -n " + name + " link set lo up", why)) return;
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
