// Sends a packet to an echo server on 127.0.0.1 and reads it back.
// Usage: quick_start PORT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/tcp_connection.h"
#include "packet/packet.h"

int main(int argc, char** argv) {
  const long port = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: quick_start PORT\n");
    return 2;
  }

  wirekit::Packet out;
  out.writeInt2(2024);
  out.writeString("hello");

  // Every call that waits takes a limit in milliseconds.
  wirekit::TcpConnection connection;
  if (connection.startup() != 0) return 1;
  if (!connection.open("127.0.0.1", static_cast<std::uint16_t>(port), 5000) ||
      connection.sendAll(out.buffer, 5000) != out.buffer.size()) {
    std::fprintf(stderr, "quick_start: error %d\n", connection.lastError());
    connection.cleanup();
    return 1;
  }
  // Each receive appends what one recv delivered; 0 means the end or an error.
  std::string reply;
  while (reply.size() < out.buffer.size() && connection.waitReadable(5000) &&
         connection.receive(reply) > 0) {
  }
  // True once the server has seen our end and closed in order after it.
  const bool closedInOrder = connection.closeGracefully(5000);
  if (connection.cleanup() != 0 || !closedInOrder || reply != out.buffer) {
    std::fprintf(stderr, "quick_start: %zu of %zu bytes came back\n", reply.size(),
                 out.buffer.size());
    return 1;
  }

  wirekit::Packet in(reply);
  const std::uint32_t year = in.readInt2();
  const std::string word = in.readString();
  std::printf("%u %s\n", year, word.c_str());
  return 0;
}
