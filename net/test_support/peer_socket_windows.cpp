// Test support over Winsock 2 and the Windows API: server calls, processor
// time and child processes.
// Its header brings winsock2.h, which must come before windows.h.
#include "net/test_support/peer_socket.h"
// clang-format off
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace wirekit::loopback {
namespace {

double seconds(const FILETIME& t) {
  // The cast comes before the shift because shifting a 32-bit DWORD by 32 is undefined. A high
  // half of 1 with a low half of 0 is 4294967296 ticks, about 429.5 s.
  const ULONGLONG ticks = (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return static_cast<double>(ticks) / 1e7;  // 100 ns ticks
}

}  // namespace

// The result is the error code itself, 0 on success, so lastError() is not needed here. Each
// successful start needs its own stopLibrary().
int startLibrary(sock::StartupRecord& record) {
  return ::WSAStartup(0x0202, &record);
}

int stopLibrary() {
  return ::WSACleanup();
}

sock::SocketHandle openSocket(int family) {
  // The no-inherit flag keeps the socket out of children that runBesideSelf starts with handle
  // inheritance on; inheritableCopy makes a handle that does pass to them.
  return ::WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

int closeSocket(sock::SocketHandle handle) {
  return ::closesocket(handle);
}

// Needs an IPv4 socket. On a non-blocking one the call fails at once with an error that
// isWouldBlock accepts, while the connection is still being made.
int connectLoopback(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  address.sin_port = ::htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int setNonBlocking(sock::SocketHandle handle) {
  u_long on = 1;
  return ::ioctlsocket(handle, static_cast<long>(FIONBIO), &on);
}

int setNoDelay(sock::SocketHandle handle) {
  const BOOL on = TRUE;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                      sizeof on);
}

int sendBytes(sock::SocketHandle handle, const char* data, std::size_t length) {
  // Winsock takes an int length, so a larger one is cut to INT_MAX rather than turning negative in
  // the cast. The count sent may be below length, and the caller has to send the rest.
  return ::send(handle, data, static_cast<int>(std::min<std::size_t>(length, INT_MAX)), 0);
}

int receiveBytes(sock::SocketHandle handle, char* buffer, std::size_t capacity) {
  return ::recv(handle, buffer, static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0);
}

// Gives 1 when readable, 0 on timeout and SOCKET_ERROR on failure. End of stream and a connection
// waiting on a listener count as readable too.
int waitReadable(sock::SocketHandle handle, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle, &readable);
  // 1500 ms becomes 1 s and 500000 microseconds.
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument. A negative timeoutMs passes no timeout at all, so the wait
  // has no limit.
  const int ready = ::select(0, &readable, nullptr, nullptr, timeoutMs < 0 ? nullptr : &timeout);
  return ready > 0 ? 1 : ready;
}

int shutdownSending(sock::SocketHandle handle) {
  return ::shutdown(handle, SD_SEND);
}

int shutdownBoth(sock::SocketHandle handle) {
  return ::shutdown(handle, SD_BOTH);
}

// The value is kept per thread and a later Winsock call may replace it, so read it right after the
// call that failed.
int lastError() {
  return ::WSAGetLastError();
}

bool isWouldBlock(int error) {
  return error == WSAEWOULDBLOCK;
}

bool isSendShutDown(int error) {
  return error == WSAESHUTDOWN;
}

bool isConnectionGone(int error) {
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAETIMEDOUT ||
         error == WSAENOTCONN;
}

// Tells a reset from an orderly end without waiting, as the poll has a zero timeout. A hang-up
// without POLLERR gives 0, and so does a poll that fails.
int endOfStreamError(sock::SocketHandle handle) {
  WSAPOLLFD entry{handle, POLLRDNORM, 0};
  if (::WSAPoll(&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0) return WSAECONNRESET;
  return 0;
}

// Port 0 lets the system pick a free port, which localPort then reads back.
int bindLoopback(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  address.sin_port = ::htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int bindLoopbackIpv6(sock::SocketHandle handle, std::uint16_t port) {
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr.s6_addr[15] = 1;  // ::1
  address.sin6_port = ::htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int listenOn(sock::SocketHandle handle, int backlog) {
  return ::listen(handle, backlog);
}

sock::SocketHandle acceptConnection(sock::SocketHandle listener) {
  return ::accept(listener, nullptr, nullptr);
}

// Works for IPv4 and IPv6 sockets, since the larger address type has room for either. 0 means the
// address could not be read.
std::uint16_t localPort(sock::SocketHandle handle) {
  sockaddr_in6 address{};  // sin_port and sin6_port are at the same place
  int length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  return ::ntohs(address.sin6_port);
}

// Lingering for zero seconds makes closeSocket drop unsent data and reset the connection instead
// of ending it in order, so this must be set before the close.
int setResetOnClose(sock::SocketHandle handle) {
  linger option{};
  option.l_onoff = 1;
  option.l_linger = 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&option),
                      sizeof option);
}

int setReceiveBufferSize(sock::SocketHandle handle, int bytes) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes),
                      sizeof bytes);
}

int pendingBytes(sock::SocketHandle handle) {
  u_long count = 0;
  if (::ioctlsocket(handle, static_cast<long>(FIONREAD), &count) == SOCKET_ERROR) {
    return sock::kSocketError;
  }
  // The count is unsigned and could exceed an int; capping it keeps it from looking like the
  // negative error value.
  return count > static_cast<u_long>(INT_MAX) ? INT_MAX : static_cast<int>(count);
}

int sendUrgentByte(sock::SocketHandle handle, char byte) {
  return ::send(handle, &byte, 1, MSG_OOB);
}

// Three results: 1 when the option is on, 0 when off, kSocketError when it could not be read.
int noDelay(sock::SocketHandle handle) {
  BOOL value = FALSE;
  int length = sizeof value;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&value), &length) !=
      0) {
    return sock::kSocketError;
  }
  return value != FALSE ? 1 : 0;
}

bool hasSelfConnection(std::uint16_t port) {
  ULONG size = 0;
  std::vector<unsigned char> buffer;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The first call has no room and only learns the size needed. The table can grow between two
  // calls, so the loop repeats until it fits or another error comes.
  while (result == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the table lies in the buffer
    result = ::GetTcpTable(reinterpret_cast<PMIB_TCPTABLE>(buffer.data()), &size, FALSE);
  }
  if (result != NO_ERROR) return false;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the table lies in the buffer
  const auto* table = reinterpret_cast<const MIB_TCPTABLE*>(buffer.data());
  const DWORD loopback = ::htonl(INADDR_LOOPBACK);
  // Port 8080 is 0x1F90 and becomes 0x901F on a little-endian machine. The upper 16 bits of a
  // row's port fields may hold leftovers, hence the masks below.
  const DWORD wanted = ::htons(port);  // the port in network order, in the low 16 bits
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW& row = table->table[i];  // NOLINT: a counted array
    // A socket connected to itself has the same address and port at both ends, while an ordinary
    // loopback connection has two different ports. The row's state is not checked.
    if (row.dwLocalAddr == loopback && row.dwRemoteAddr == loopback &&
        (row.dwLocalPort & 0xFFFF) == wanted && (row.dwRemotePort & 0xFFFF) == wanted) {
      return true;
    }
  }
  return false;
}

// Windows counts handles of every kind, which the system's own threads open and
// close at will, so a count would not tell whether sockets were left open.
bool canCountDescriptors() {
  return false;
}

std::size_t openDescriptorCount() {
  return 0;
}

bool raiseDescriptorLimit(std::size_t /*wanted*/) {
  return true;
}

double processCpuSeconds() {
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
  // Both times add up over all threads of the process, so the sum can grow faster than the wall
  // clock.
  return seconds(kernel) + seconds(user);
}

std::size_t residentBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

int runBesideSelf(const char* program, const std::string& argument) {
  char self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  // A length equal to MAX_PATH means the path was cut off, so it cannot be used.
  if (length == 0 || length == MAX_PATH) return -1;
  std::string path(self, length);
  // Keeps the last separator: C:\t\a.exe leaves C:\t\, to which the program name is added.
  path.erase(path.find_last_of("\\/") + 1);
  path += program;
  // The quotes keep a path with spaces as one word. The argument goes in unquoted, so spaces in it
  // separate several arguments.
  std::string command = "\"" + path + "\" " + argument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, /*inherit=*/TRUE, 0,
                        nullptr, nullptr, &startup, &info)) {
    return -1;
  }
  ::CloseHandle(info.hThread);
  DWORD status = 0;
  // The exit code is read only after the process has ended within 30 s; before that it would be a
  // "still active" value.
  const bool exited = ::WaitForSingleObject(info.hProcess, 30'000) == WAIT_OBJECT_0 &&
                      ::GetExitCodeProcess(info.hProcess, &status);
  if (!exited) ::TerminateProcess(info.hProcess, 1);
  ::CloseHandle(info.hProcess);
  // A child that was stopped at the limit gives -1, not the 1 passed to TerminateProcess.
  return exited ? static_cast<int>(status) : -1;
}

// The copy refers to the same socket, and the caller must close it as well as the original: the
// connection stays open while either handle does.
sock::SocketHandle inheritableCopy(sock::SocketHandle handle) {
  HANDLE copy = nullptr;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  const auto original = reinterpret_cast<HANDLE>(handle);
  if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0,
                         /*inherit=*/TRUE, DUPLICATE_SAME_ACCESS)) {
    return INVALID_SOCKET;
  }
  return reinterpret_cast<sock::SocketHandle>(copy);  // NOLINT: a handle is a socket here
}

// Windows has no signals that interrupt a socket call.
struct SignalInterrupter::State {};

SignalInterrupter::SignalInterrupter(int /*intervalMs*/) {}

SignalInterrupter::~SignalInterrupter() = default;

bool SignalInterrupter::available() {
  return false;
}

int SignalInterrupter::caught() {
  return 0;
}

}  // namespace wirekit::loopback
