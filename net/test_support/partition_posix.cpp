// Test support over Linux: the partition's namespace (ip netns) and its
// firewall rule (nft), made and removed by the tools' own commands.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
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

namespace {

// Runs body on a thread in the namespace open as fd; whether it got there.
bool inNamespace(int fd, const std::function<void()>& body) {
  bool entered = false;
  std::thread thread([&] {
#ifdef __linux__
    entered = ::setns(fd, CLONE_NEWNET) == 0;
#endif
    if (entered) body();
  });
  thread.join();
  return entered;
}

std::atomic<int> pairs{0};

}  // namespace

TwoHosts::TwoHosts() {
#ifdef __linux__
  if (::geteuid() != 0) {
    why = "two hosts need root (network namespaces, a veth pair and an nftables rule)";
    return;
  }
  const std::string base =
      "wk32-" + std::to_string(::getpid()) + "-" + std::to_string(pairs.fetch_add(1));
  if (!run("ip netns add " + base + "-c")) {
    why = "ip netns add failed";
    return;
  }
  client = base + "-c";
  if (!run("ip netns add " + base + "-s")) {
    why = "ip netns add failed";
    return;
  }
  server = base + "-s";
  // The pair is made in the client's namespace and one end moved over.
  const bool linked =
      run("ip -n " + client + " link add wk32c type veth peer name wk32s netns " + server) &&
      run("ip -n " + client + " addr add 192.0.2.1/24 dev wk32c") &&
      run("ip -n " + server + " addr add 192.0.2.2/24 dev wk32s") &&
      run("ip -n " + client + " addr add 2001:db8:32::1/64 dev wk32c nodad") &&
      run("ip -n " + server + " addr add 2001:db8:32::2/64 dev wk32s nodad") &&
      run("ip -n " + client + " link set wk32c up") &&
      run("ip -n " + server + " link set wk32s up") && run("ip -n " + client + " link set lo up") &&
      run("ip -n " + server + " link set lo up");
  clientFd = ::open(("/run/netns/" + client).c_str(), O_RDONLY | O_CLOEXEC);
  serverFd = ::open(("/run/netns/" + server).c_str(), O_RDONLY | O_CLOEXEC);
  if (!linked || clientFd < 0 || serverFd < 0) {
    why = "could not join the namespaces " + client + " and " + server;
    return;
  }
  ready = true;
#else
  why = "two hosts need Linux network namespaces";
#endif
}

TwoHosts::~TwoHosts() {
  if (clientFd >= 0) ::close(clientFd);
  if (serverFd >= 0) ::close(serverFd);
  // Removing a namespace removes its end of the pair (and so the pair) and
  // its table.
  if (!server.empty()) {
    run("ip netns exec " + server + " nft delete table inet wk32-path");
    run("ip netns del " + server);
  }
  if (!client.empty()) run("ip netns del " + client);
}

bool TwoHosts::onClient(const std::function<void()>& body) const {
  return ready && inNamespace(clientFd, body);
}

sock::SocketHandle TwoHosts::listenOnServer(int family) const {
  sock::SocketHandle listening = sock::kInvalidSocket;
  if (!ready) return listening;
  inNamespace(serverFd, [&] {
    const int handle = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle == -1) return;
    sockaddr_storage address{};
    socklen_t length = 0;
    if (family == AF_INET) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      ::inet_pton(AF_INET, kServer4, &v4.sin_addr);
      std::memcpy(&address, &v4, sizeof v4);
      length = sizeof v4;
    } else {
      sockaddr_in6 v6{};
      v6.sin6_family = AF_INET6;
      ::inet_pton(AF_INET6, kServer6, &v6.sin6_addr);
      std::memcpy(&address, &v6, sizeof v6);
      length = sizeof v6;
    }
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(handle, 16) != 0) {
      ::close(handle);
      return;
    }
    listening = handle;
  });
  return listening;
}

bool TwoHosts::serverRule(const std::string& rule) const {
  if (!ready) return false;
  return run("ip netns exec " + server +
             " nft 'add table inet wk32-path; "
             "add chain inet wk32-path input { type filter hook input priority 0; }; "
             "add rule inet wk32-path input " +
             rule + "'");
}

}  // namespace wirekit::loopback
