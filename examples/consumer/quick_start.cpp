// Sends one framed message (a length field, then a packet) to an echo server on localhost
// and reads the echoed frame back. Usage: quick_start PORT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "wirekit/net/stream_reader.h"
#include "wirekit/net/tcp_connection.h"
#include "wirekit/packet/packet.h"

namespace {

// A length that the peer sends is outside input: no frame of ours is larger.
constexpr std::uint32_t kMaxFrame = 64 * 1024;

// Reads one frame: a four-byte length field, then that many bytes.
bool receiveFrame(wirekit::StreamReader& reader, std::string& body) {
  const auto head = reader.readExactly(4, 5000);
  if (!head) return false;
  const std::uint32_t length = wirekit::Packet(std::string(*head)).readInt4();
  if (length > kMaxFrame) return false;
  const auto frame = reader.readExactly(length, 5000);
  if (frame) body = *frame;  // the view lasts until the reader's next call
  return frame.has_value();
}

}  // namespace

int main(int argc, char** argv) {
  const long port = argc == 2 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "usage: quick_start PORT\n");
    return 2;
  }

  wirekit::Packet message;
  message.writeInt2(2024);
  message.writeString("hello");
  wirekit::Packet frame;
  frame.writeInt4(static_cast<std::uint32_t>(message.buffer.size()));
  frame.buffer += message.buffer;

  // By name, IPv6 or IPv4, whichever answers first; every call that waits takes a limit
  // in milliseconds.
  wirekit::TcpConnection connection;
  if (connection.startup() != 0) return 1;
  wirekit::StreamReader reader(connection);
  std::string body;
  if (!connection.openHost("localhost", static_cast<std::uint16_t>(port), 5000) ||
      connection.sendAll(frame.buffer, 5000) != frame.buffer.size() ||
      !receiveFrame(reader, body)) {
    std::fprintf(stderr, "quick_start: %s\n", connection.errorCode().message().c_str());
    connection.cleanup();
    return 1;
  }
  std::printf("connected to %s\n", connection.peerName().c_str());
  // True once the server has seen our end and closed in order after it.
  const bool closedInOrder = connection.closeGracefully(5000);
  if (connection.cleanup() != 0 || !closedInOrder) {
    std::fprintf(stderr, "quick_start: the server did not close in order\n");
    return 1;
  }

  wirekit::Packet in(body);
  const std::uint32_t year = in.readInt2();
  const std::string word = in.readString();
  std::printf("%u %s\n", year, word.c_str());
  return 0;
}
