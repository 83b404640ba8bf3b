// Test support: run as a child process with the number of a socket handle of
// its parent. Exits 0 if that number is a socket here too (the child inherited
// it), 1 if it is not, 2 on a wrong command line.
#include <cstdlib>

#include "net/test_support/peer_socket.h"

namespace loopback = wirekit::loopback;
namespace sock = wirekit::sock;

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sock::StartupRecord record{};
  if (loopback::startLibrary(record) != 0) return 2;
  const auto handle = static_cast<sock::SocketHandle>(std::strtoull(argv[1], nullptr, 10));
  const bool inherited = loopback::localPort(handle) != 0;
  loopback::stopLibrary();
  return inherited ? 0 : 1;
}
