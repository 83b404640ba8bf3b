// Test support over Linux: namespaces of a test's own (unshare), files bound
// over /etc in them, nft, and a DNS server that never says yes.
#include "net/test_support/private_namespaces.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace wirekit::loopback {
namespace {

constexpr const char* kInsideVariable = "WIREKIT_PRIVATE_NAMESPACES";

bool onPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "";
  dirs += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs argv (searched on PATH) and waits at most limitMs: its exit status,
// or -1. Its standard output goes to outputPath when one is given.
int run(std::vector<std::string> args, const std::vector<std::string>& extraEnvironment,
        int limitMs, const char* outputPath = nullptr) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env(extraEnvironment);
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (outputPath != nullptr) {
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath,
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done == -1 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A namespace of a process, as "mnt:[inode]"; empty if unreadable.
std::string namespaceOf(const std::string& process, const char* kind) {
  std::error_code error;
  return std::filesystem::read_symlink("/proc/" + process + "/ns/" + kind, error).string();
}

// "EPERM (Operation not permitted)" for an errno value.
std::string errorName(int error) {
  const char* name = ::strerrorname_np(error);
  return std::string(name != nullptr ? name : "errno " + std::to_string(error)) + " (" +
         std::strerror(error) + ")";
}

// What `unshare --mount --net` does before it runs a program, tried in a child: new mount and
// network namespaces, then every mount in the new one made private. Empty if both work, else
// the call that failed and its error. The child calls only what is safe after fork.
std::string namespacesRefused() {
  std::array<int, 2> pipeEnds{};
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) return "pipe2: " + errorName(errno);
  const pid_t child = ::fork();
  if (child == -1) {
    const int error = errno;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return "fork: " + errorName(error);
  }
  if (child == 0) {
    // Which step failed (1 or 2) and its errno, as two ints.
    std::array<int, 2> failure{0, 0};
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) {
      failure = {1, errno};
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      failure = {2, errno};
    }
    const ssize_t written = ::write(pipeEnds[1], failure.data(), sizeof failure);
    ::_exit(written == static_cast<ssize_t>(sizeof failure) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::array<int, 2> failure{-1, 0};
  // The child does two calls and writes; waited for at most 10 s.
  pollfd entry{pipeEnds[0], POLLIN, 0};
  const bool answered =
      ::poll(&entry, 1, 10'000) == 1 &&
      ::read(pipeEnds[0], failure.data(), sizeof failure) == static_cast<ssize_t>(sizeof failure);
  ::close(pipeEnds[0]);
  if (!answered) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!answered) return "the probe of unshare(CLONE_NEWNS | CLONE_NEWNET) did not answer";
  if (failure[0] == 1) return "unshare(CLONE_NEWNS | CLONE_NEWNET): " + errorName(failure[1]);
  if (failure[0] == 2)
    return "mount --make-rprivate / (in a new mount namespace): " + errorName(failure[1]);
  return {};
}

bool bringLoopbackUp() {
  const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (handle == -1) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ::ioctl(handle, SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  up = up && ::ioctl(handle, SIOCSIFFLAGS, &request) == 0;
  ::close(handle);
  return up;
}

// Writes text to a new file and binds it over target; the file itself is
// removed again at once, the mount keeps it.
bool bindOver(const char* target, const std::string& text, std::string& why) {
  char path[] = "/tmp/wk21-etc-XXXXXX";
  const int file = ::mkstemp(path);
  if (file == -1) {
    why = std::string("mkstemp: ") + std::strerror(errno);
    return false;
  }
  const bool written = ::write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(file);
  const bool bound = written && ::mount(path, target, nullptr, MS_BIND, nullptr) == 0;
  if (!bound) why = std::string("bind mount over ") + target + ": " + std::strerror(errno);
  ::unlink(path);
  return bound;
}

}  // namespace

namespace privatens {

bool available(std::string& reason) {
  if (::geteuid() != 0) {
    reason = "not root (euid " + std::to_string(::geteuid()) +
             "): namespaces of the test's own need root";
    return false;
  }
  for (const char* tool : {"unshare", "nft"}) {
    if (!onPath(tool)) {
      reason = std::string(tool) + " is not installed";
      return false;
    }
  }
  // Root in a container or a chroot may still be refused new namespaces: tried once.
  static const std::string refused = namespacesRefused();
  if (!refused.empty()) reason = refused;
  return refused.empty();
}

bool inside() {
  // The variable names the test process that started this one, which waits
  // for it: only where both namespaces differ from that process's is this
  // the child, so that nothing is ever mounted over the machine's own /etc.
  const char* parent = std::getenv(kInsideVariable);
  if (parent == nullptr || *parent == '\0' ||
      std::strspn(parent, "0123456789") != std::strlen(parent)) {
    return false;
  }
  const auto differs = [&](const char* kind) {
    const std::string theirs = namespaceOf(parent, kind);
    return !theirs.empty() && theirs != namespaceOf("self", kind);
  };
  return differs("mnt") && differs("net");
}

int rerunTest(const std::string& fullName, int limitMs) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return -1;
  // --kill-child: should we kill unshare at the limit, the test goes with it.
  return run({"unshare", "--mount", "--net", "--fork", "--kill-child", "--", self.string(),
              "--gtest_filter=" + fullName},
             {std::string(kInsideVariable) + "=" + std::to_string(::getpid())}, limitMs);
}

bool useHostsAndResolver(const std::string& hostsText, std::string& why,
                         const std::string& resolverOptions) {
  if (!inside()) {
    why = "not inside namespaces of the test's own";
    return false;
  }
  if (!bringLoopbackUp()) {
    why = std::string("loopback up: ") + std::strerror(errno);
    return false;
  }
  return bindOver("/etc/hosts", hostsText, why) &&
         bindOver("/etc/resolv.conf", "nameserver 127.0.0.1\noptions " + resolverOptions + "\n",
                  why);
}

bool nft(const std::string& commands, std::string* output) {
  if (!inside()) return false;
  char path[] = "/tmp/wk21-nft-XXXXXX";
  const int file = ::mkstemp(path);
  if (file == -1) return false;
  const bool written =
      ::write(file, commands.data(), commands.size()) == static_cast<ssize_t>(commands.size());
  ::close(file);
  char outputPath[] = "/tmp/wk32-nft-out-XXXXXX";
  const int outputFile = output != nullptr ? ::mkstemp(outputPath) : -1;
  if (outputFile != -1) ::close(outputFile);
  const bool ran =
      written && (output == nullptr || outputFile != -1) &&
      run({"nft", "-f", path}, {}, 10'000, output != nullptr ? outputPath : nullptr) == 0;
  ::unlink(path);
  if (output != nullptr && outputFile != -1) {
    std::ifstream in(outputPath);
    output->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ::unlink(outputPath);
  }
  return ran;
}

bool ip(const std::vector<std::string>& arguments) {
  if (!inside()) return false;
  std::vector<std::string> command{"ip"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run(command, {}, 10'000) == 0;
}

}  // namespace privatens

struct TestResolver::State {
  Mode mode = Mode::noSuchName;
  std::chrono::milliseconds delay{0};
  std::vector<std::array<unsigned char, 4>> v4;
  std::vector<std::array<unsigned char, 16>> v6;
  int handle = -1;
  std::atomic<bool> stop{false};
  std::atomic<int> queries{0};
  std::thread server;

  struct Reply {
    std::chrono::steady_clock::time_point due;
    std::vector<unsigned char> bytes;
    sockaddr_in to{};
  };
  std::deque<Reply> waiting;

  // The reply to one query: its header and question, flagged as a response,
  // with "no such name" or the addresses of the asked type as answers. Empty
  // for a query too short to answer.
  [[nodiscard]] std::vector<unsigned char> answer(const unsigned char* query,
                                                  std::size_t length) const {
    constexpr std::size_t kHeader = 12;
    if (length < kHeader) return {};
    // The question is the first name (labels up to a zero byte), then type
    // and class: four bytes.
    std::size_t at = kHeader;
    while (at < length && query[at] != 0) at += 1 + query[at];
    const std::size_t questionEnd = at + 1 + 4;
    if (questionEnd > length) return {};
    std::vector<unsigned char> reply(query, query + questionEnd);
    const unsigned type = (unsigned{query[at + 1]} << 8U) | query[at + 2];
    // Response, recursion desired kept, recursion available.
    reply[2] = static_cast<unsigned char>(0x80 | (query[2] & 0x01));
    reply[3] = mode == Mode::noSuchName ? 0x83 : 0x80;  // NXDOMAIN or no error
    reply[4] = 0;
    reply[5] = 1;  // one question
    for (std::size_t i = 6; i < kHeader; ++i) reply[i] = 0;
    if (mode != Mode::addresses) return reply;
    const auto add = [&](const unsigned char* address, std::size_t size, unsigned rrType) {
      // The name as a pointer to the question's, class IN, 60 s to live.
      const unsigned char record[] = {0xC0, 0x0C, 0, static_cast<unsigned char>(rrType), 0, 1, 0, 0,
                                      0,    60,   0, static_cast<unsigned char>(size)};
      reply.insert(reply.end(), std::begin(record), std::end(record));
      reply.insert(reply.end(), address, address + size);
    };
    std::size_t count = 0;
    if (type == 1) {
      for (const auto& a : v4) add(a.data(), a.size(), 1);
      count = v4.size();
    } else if (type == 28) {
      for (const auto& a : v6) add(a.data(), a.size(), 28);
      count = v6.size();
    }
    reply[6] = static_cast<unsigned char>(count >> 8U);
    reply[7] = static_cast<unsigned char>(count & 0xFFU);
    return reply;
  }

  void send(const Reply& reply) const {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    ::sendto(handle, reply.bytes.data(), reply.bytes.size(), 0,
             reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to);
  }

  void serve() {
    using Clock = std::chrono::steady_clock;
    // Bounded by the stop flag, checked every 50 ms at the latest.
    while (!stop.load()) {
      while (!waiting.empty() && waiting.front().due <= Clock::now()) {
        send(waiting.front());
        waiting.pop_front();
      }
      int waitMs = 50;
      if (!waiting.empty()) {
        const auto until =
            std::chrono::ceil<std::chrono::milliseconds>(waiting.front().due - Clock::now());
        waitMs = static_cast<int>(std::clamp<long long>(until.count(), 0, 50));
      }
      pollfd entry{handle, POLLIN, 0};
      if (::poll(&entry, 1, waitMs) != 1) continue;
      std::array<unsigned char, 1500> query{};
      Reply reply;
      socklen_t fromLength = sizeof reply.to;
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
      const ssize_t got = ::recvfrom(handle, query.data(), query.size(), 0,
                                     reinterpret_cast<sockaddr*>(&reply.to), &fromLength);
      if (got <= 0) continue;
      queries.fetch_add(1);
      if (mode == Mode::silent) continue;
      reply.bytes = answer(query.data(), static_cast<std::size_t>(got));
      if (reply.bytes.empty()) continue;
      if (delay.count() == 0) {
        send(reply);
      } else {
        reply.due = Clock::now() + delay;
        waiting.push_back(std::move(reply));
      }
    }
  }

  void start() {
    handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (handle == -1) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(53);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(handle);
      handle = -1;
      return;
    }
    server = std::thread([this] { serve(); });
  }
};

TestResolver::TestResolver(Mode mode, int delayMs) : state(std::make_unique<State>()) {
  state->mode = mode;
  state->delay = std::chrono::milliseconds(delayMs);
  state->start();
}

TestResolver::TestResolver(const std::vector<std::string>& addresses, int delayMs)
    : state(std::make_unique<State>()) {
  state->mode = Mode::addresses;
  state->delay = std::chrono::milliseconds(delayMs);
  for (const std::string& text : addresses) {
    std::array<unsigned char, 4> v4{};
    std::array<unsigned char, 16> v6{};
    if (::inet_pton(AF_INET, text.c_str(), v4.data()) == 1) state->v4.push_back(v4);
    if (::inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) state->v6.push_back(v6);
  }
  state->start();
}

TestResolver::~TestResolver() {
  state->stop.store(true);
  if (state->server.joinable()) state->server.join();
  if (state->handle != -1) ::close(state->handle);
}

bool TestResolver::running() const {
  return state->handle != -1;
}

int TestResolver::queries() const {
  return state->queries.load();
}

}  // namespace wirekit::loopback
