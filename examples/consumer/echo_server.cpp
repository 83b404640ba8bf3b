// A loopback echo server for the packet_echo test: listens on 127.0.0.1 on a
// port the system picks, writes that port to the file named by its argument,
// serves one connection by sending back whatever arrives, and exits when the
// client hangs up (or when no client came within ten seconds).
#include <cstdio>
#include <fstream>
#include <string>

#include "wirekit/net/socket_types.h"

// The toolkit is a client; the server makes its own system calls.
#ifdef _WIN32
#include <ws2tcpip.h>
using Length = int;
#else
#include <arpa/inet.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using Length = std::size_t;
#endif

namespace sock = wirekit::sock;

namespace {

int lastError() {
#ifdef _WIN32
  return ::WSAGetLastError();
#else
  return errno;
#endif
}

void closeSocket(sock::SocketHandle handle) {
#ifdef _WIN32
  ::closesocket(handle);
#else
  ::close(handle);
#endif
}

int fail(const char* what) {
  std::fprintf(stderr, "echo_server: %s (error %d)\n", what, lastError());
  return 1;
}

// Whether a connection waits on listener within timeoutMs.
bool clientWaiting(sock::SocketHandle listener, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener, &readable);
  timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  // Winsock ignores the first argument.
  return ::select(static_cast<int>(listener) + 1, &readable, nullptr, nullptr, &timeout) == 1;
}

// Written under another name and renamed, so a reader never sees half a number. The name
// stays the narrow string it came as, for the C library's calls, which read it as the reader
// does (a std::filesystem::path would reread it in another encoding on Windows, where a
// folder's non-ASCII letters then name another file). Windows' rename does not replace a file.
bool publishPort(const std::string& file, unsigned port) {
  const std::string partial = file + ".partial";
  {
    std::ofstream out(partial);
    if (!(out << port << '\n')) return false;
  }
  std::remove(file.c_str());
  return std::rename(partial.c_str(), file.c_str()) == 0;
}

int serve(sock::SocketHandle listener, const char* portFile) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;  // the system picks
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail("bind");
  }
  if (::listen(listener, 1) != 0) return fail("listen");
  socklen_t length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return fail("getsockname");
  }
  if (!publishPort(portFile, ntohs(address.sin_port))) return fail("cannot write the port file");
  if (!clientWaiting(listener, 10'000)) return fail("no client came");
  const sock::SocketHandle client = ::accept(listener, nullptr, nullptr);
  if (client == sock::kInvalidSocket) return fail("accept");

  char buffer[65536];
  int status = 0;
  for (;;) {
    const auto received = static_cast<int>(::recv(client, buffer, sizeof buffer, 0));
    if (received == 0) break;  // the client is done
    if (received < 0) {
      status = fail("recv");
      break;
    }
    for (int sent = 0; sent < received;) {
      const auto n =
          static_cast<int>(::send(client, buffer + sent, static_cast<Length>(received - sent), 0));
      if (n <= 0) return fail("send");
      sent += n;
    }
  }
  closeSocket(client);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: echo_server PORT_FILE\n");
    return 2;
  }
#ifdef _WIN32
  WSADATA record{};
  if (::WSAStartup(0x0202, &record) != 0) return fail("socket library start-up");
#endif
  const sock::SocketHandle listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const int status = listener == sock::kInvalidSocket ? fail("socket") : serve(listener, argv[1]);
  if (listener != sock::kInvalidSocket) closeSocket(listener);
#ifdef _WIN32
  ::WSACleanup();
#endif
  return status;
}
