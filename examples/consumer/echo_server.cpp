// A loopback echo server for the packet_echo and quick_start tests: listens on every local
// address on a port the system picks, writes that port to the file named by its argument,
// serves one connection by sending back whatever arrives, and exits when the client hangs
// up (or when no client came within ten seconds).
#include <cstdio>
#include <fstream>
#include <string>

#include "wirekit/net/tcp_connection.h"
#include "wirekit/net/tcp_listener.h"

namespace {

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

int fail(const char* what, const std::error_code& error) {
  std::fprintf(stderr, "echo_server: %s: %s\n", what, error.message().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: echo_server PORT_FILE\n");
    return 2;
  }
  wirekit::TcpListener listener;
  wirekit::TcpConnection client;
  if (listener.startup() != 0 || client.startup() != 0) {
    return fail("socket library start-up", listener.errorCode());
  }
  int status = 0;
  if (!listener.listen("", 0, 1)) {
    status = fail("listen", listener.errorCode());
  } else if (!publishPort(argv[1], listener.port())) {
    std::fprintf(stderr, "echo_server: cannot write the port file\n");
    status = 1;
  } else if (!listener.accept(client, 10'000)) {
    status = fail("no client came", listener.errorCode());
  } else {
    // Whatever came goes back, until the client's end.
    std::string echoed;
    while (client.isOpen() && client.waitReadable(10'000)) {
      echoed.clear();
      if (client.receive(echoed) > 0 && client.sendAll(echoed, 10'000) != echoed.size()) {
        status = fail("send", client.errorCode());
        break;
      }
    }
    if (status == 0 && client.closeReason() != wirekit::TcpConnection::CloseReason::peerShutdown) {
      status = fail(client.isOpen() ? "the client went quiet" : "the connection broke",
                    client.errorCode());
    }
  }
  client.cleanup();
  listener.cleanup();
  return status;
}
