// A loopback echo server for the packet_echo test: listens on 127.0.0.1 on a
// port the system picks, writes that port to the file named by its argument,
// serves one connection by sending back whatever arrives, and exits when the
// client hangs up (or when no client came within ten seconds).
#include <cstdio>
#include <fstream>
#include <string>

#include "net/socket_layer.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <sys/socket.h>
#endif

namespace sock = wirekit::sock;

namespace {

int fail(const char* what) {
  std::fprintf(stderr, "echo_server: %s (error %d)\n", what, sock::lastError());
  return 1;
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

// The toolkit is a client; the server's own calls, the same on both platforms.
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
  if (sock::localAddress(listener, address) != 0) return fail("getsockname");
  if (!publishPort(portFile, ntohs(address.sin_port))) return fail("cannot write the port file");
  if (sock::waitReadable(listener, 10'000) != 1) return fail("no client came");
  const sock::SocketHandle client = ::accept(listener, nullptr, nullptr);
  if (client == sock::kInvalidSocket) return fail("accept");

  char buffer[65536];
  int status = 0;
  for (;;) {
    const int received = sock::receiveBytes(client, buffer, sizeof buffer);
    if (received == 0) break;  // the client is done
    if (received < 0) {
      status = fail("recv");
      break;
    }
    for (int sent = 0; sent < received;) {
      const int n =
          sock::sendBytes(client, buffer + sent, static_cast<std::size_t>(received - sent));
      if (n <= 0) return fail("send");
      sent += n;
    }
  }
  sock::closeSocket(client);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: echo_server PORT_FILE\n");
    return 2;
  }
  sock::StartupRecord record{};
  if (sock::startupLibrary(0x0202, record) != 0) return fail("socket library start-up");
  const sock::SocketHandle listener = sock::openTcpSocket();
  const int status = listener == sock::kInvalidSocket ? fail("socket") : serve(listener, argv[1]);
  if (listener != sock::kInvalidSocket) sock::closeSocket(listener);
  sock::cleanupLibrary();
  return status;
}
