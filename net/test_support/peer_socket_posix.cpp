// Test support over POSIX: server calls, descriptor counting, processor time
// and child processes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "net/test_support/peer_socket.h"

// Thin wrappers over single system calls drive the peer end of a test connection, and the rest
// reads what the process can tell about itself from /proc, getrlimit and getrusage. A listening
// socket takes openSocket, bindLoopback and listenOn in that order; localPort then tells which
// port the system picked, and acceptConnection yields the handle to send and receive on. Failures
// come back as plain results with errno left in place, so lastError has to be asked before another
// call overwrites it. SignalInterrupter and its handler share one process-wide count.
extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX leaves it undeclared

namespace wirekit::loopback {
namespace {

constexpr const char* kDescriptorDir = "/proc/self/fd";

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Lock-free, so the handler may touch it.
std::atomic<int> signalsCaught{0};

// Runs in signal context, so it does nothing beyond one atomic add; relaxed order is enough
// because no other data is published with the count.
void countSignal(int /*signal*/) {
  signalsCaught.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int startLibrary(sock::StartupRecord& record) {
  record.version = 0x0202;
  return 0;
}

int stopLibrary() {
  return 0;
}

sock::SocketHandle openSocket(int family) {
  // Close-on-exec is set by the creating call itself, so a child spawned from another thread
  // meanwhile cannot inherit the socket.
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

int closeSocket(sock::SocketHandle handle) {
  return ::close(handle);
}

int connectLoopback(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int setNonBlocking(sock::SocketHandle handle) {
  const int flags = ::fcntl(handle, F_GETFL, 0);
  // The flags read before are kept and O_NONBLOCK is added; a failed read returns at once, since
  // -1 as flags would have every bit set.
  return flags == -1 ? -1 : ::fcntl(handle, F_SETFL, flags | O_NONBLOCK);
}

int setNoDelay(sock::SocketHandle handle) {
  const int on = 1;
  return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

int sendBytes(sock::SocketHandle handle, const char* data, std::size_t length) {
  return static_cast<int>(::send(handle, data, length, MSG_NOSIGNAL));
}

int receiveBytes(sock::SocketHandle handle, char* buffer, std::size_t capacity) {
  return static_cast<int>(::recv(handle, buffer, capacity, 0));
}

int waitReadable(sock::SocketHandle handle, int timeoutMs) {
  pollfd entry{handle, POLLIN, 0};
  const int ready = ::poll(&entry, 1, timeoutMs);
  // A hang-up or socket error also counts as ready, so 1 means that recv will not block, not that
  // bytes are there. A signal during the wait gives -1 with EINTR.
  return ready > 0 ? 1 : ready;
}

int shutdownSending(sock::SocketHandle handle) {
  return ::shutdown(handle, SHUT_WR);
}

int shutdownBoth(sock::SocketHandle handle) {
  return ::shutdown(handle, SHUT_RDWR);
}

int lastError() {
  return errno;
}

bool isWouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK;  // NOLINT(misc-redundant-expression)
}

bool isSendShutDown(int error) {
  // isConnectionGone accepts EPIPE too, so a caller that tells the two apart has to ask here
  // first.
  return error == EPIPE;
}

bool isConnectionGone(int error) {
  return error == ECONNRESET || error == ECONNABORTED || error == EPIPE || error == ETIMEDOUT ||
         error == ENOTCONN;
}

int endOfStreamError(sock::SocketHandle /*handle*/) {
  // A reset makes recv fail with ECONNRESET here, so a recv of 0 needs no second look.
  return 0;
}

int bindLoopback(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int bindLoopbackIpv6(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int listenOn(sock::SocketHandle handle, int backlog) {
  return ::listen(handle, backlog);
}

sock::SocketHandle acceptConnection(sock::SocketHandle listener) {
  // Accepted sockets do not take over the listener's close-on-exec flag, so it is asked for again.
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

std::uint16_t localPort(sock::SocketHandle handle) {
  sockaddr_in6 address{};  // sin_port and sin6_port are at the same place
  socklen_t length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  // A handle that is no socket and a socket not yet bound both end in 0, which inherit_probe.cpp
  // relies on for the first case.
  return ntohs(address.sin6_port);
}

int setResetOnClose(sock::SocketHandle handle) {
  // Linger on with zero seconds: nothing happens until close, which then drops unsent data and
  // resets.
  const linger option{1, 0};
  return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

int setReceiveBufferSize(sock::SocketHandle handle, int bytes) {
  return ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

int pendingBytes(sock::SocketHandle handle) {
  int count = 0;
  return ::ioctl(handle, FIONREAD, &count) == -1 ? sock::kSocketError : count;
}

int sendUrgentByte(sock::SocketHandle handle, char byte) {
  return static_cast<int>(::send(handle, &byte, 1, MSG_OOB | MSG_NOSIGNAL));
}

int noDelay(sock::SocketHandle handle) {
  int value = 0;
  socklen_t length = sizeof value;
  if (::getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) {
    return sock::kSocketError;
  }
  return value != 0 ? 1 : 0;
}

bool hasSelfConnection(std::uint16_t port) {
  // A port that can still be bound has no connection on it: the cheap test first.
  {
    const int probe = openSocket();
    // The probe sets no SO_REUSEADDR, so even a closed connection still in TIME_WAIT makes the
    // bind fail. Other users of the port do so too, which is why a failure only leads on to the
    // table.
    const bool free = probe != -1 && bindLoopback(probe, port) == 0;
    if (probe != -1) ::close(probe);
    if (free) return false;
  }
  // Lines of "sl local rem ...", addresses as hex "0100007F:PORT".
  char wanted[16];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    std::string remote;
    // The state column is not looked at, so an entry in TIME_WAIT counts as well; the heading line
    // matches neither address.
    if (fields >> slot >> local >> remote && local == wanted && remote == wanted) return true;
  }
  return false;
}

bool canCountDescriptors() {
  std::error_code error;
  return std::filesystem::is_directory(kDescriptorDir, error);
}

std::size_t openDescriptorCount() {
  std::error_code error;
  std::size_t count = 0;
  // The iterator's own descriptor on the directory is counted too, so compare two counts rather
  // than take one as exact.
  for (std::filesystem::directory_iterator it(kDescriptorDir, error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  return error ? 0 : count;
}

bool raiseDescriptorLimit(std::size_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const auto want = static_cast<rlim_t>(wanted);
  if (limit.rlim_cur >= want) return true;
  // With a soft limit of 1024 and a hard one of 4096, wanted 2000 raises the soft limit to 2000,
  // while 5000 returns false and changes nothing.
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want) return false;
  limit.rlim_cur = want;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

double processCpuSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::size_t residentBytes() {
  // Linux: the second field is the resident page count.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  // The first field, the total size, is read only to get past it. 500 resident pages of 4096 bytes
  // give 2048000.
  if (!(statm >> pages >> resident)) return 0;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  return pageSize > 0 ? resident * static_cast<std::size_t>(pageSize) : 0;
}

int runBesideSelf(const char* program, const std::string& argument) {
  std::error_code error;
  // The link names the running executable, so the lookup depends on neither the working directory
  // nor PATH.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return -1;
  const std::string path = (self.parent_path() / program).string();
  // argv needs writable strings, so both are copied into locals that outlive the spawn.
  std::string name = program;
  std::string arg = argument;
  char* argv[] = {name.data(), arg.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  int status = 0;
  // A child ended by a signal has no exit status and reports -1 as well.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

sock::SocketHandle inheritableCopy(sock::SocketHandle handle) {
  // The caller owns the copy, and the connection stays open until both handles are closed.
  return ::dup(handle);  // the copy does not close on exec
}

struct SignalInterrupter::State {
  struct sigaction previous {};
  std::atomic<bool> stop{false};
  std::thread sender;
};

// The handler goes in before the sender starts, because the default action of SIGUSR1 ends the
// process. The making thread must outlive this object, since signals go to it until the destructor
// has joined the sender.
SignalInterrupter::SignalInterrupter(int intervalMs) : state(std::make_unique<State>()) {
  struct sigaction action {};
  action.sa_handler = countSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the interrupted call fails with EINTR
  ::sigaction(SIGUSR1, &action, &state->previous);
  signalsCaught = 0;
  // Taken here because pthread_self inside the lambda would name the sender.
  const pthread_t target = ::pthread_self();
  state->sender = std::thread([this, target, intervalMs] {
    while (!state->stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
      ::pthread_kill(target, SIGUSR1);
    }
  });
}

SignalInterrupter::~SignalInterrupter() {
  // The sender looks at stop only between rounds, so the join can take about one interval and one
  // more signal may still arrive. The old handler is therefore put back only after the join.
  state->stop = true;
  // The last signal reached the handler before the join returned: this
  // thread was waiting in the system for the sender to end.
  state->sender.join();
  ::sigaction(SIGUSR1, &state->previous, nullptr);
}

bool SignalInterrupter::available() {
  return true;
}

int SignalInterrupter::caught() {
  // The count outlasts the interrupter and stays readable until the next one sets it to zero.
  return signalsCaught.load();
}

}  // namespace wirekit::loopback
