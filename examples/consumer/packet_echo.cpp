// Sends a packet of numbers and a string to the echo server over a
// TcpConnection, receives the echo into a new packet and reads the fields back.
// The server's port comes from the file named by the argument, once it exists.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "wirekit/net/tcp_connection.h"
#include "wirekit/packet/packet.h"

namespace {

using Clock = std::chrono::steady_clock;

unsigned waitForPort(const char* portFile) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    unsigned port = 0;
    if (std::ifstream in(portFile); in >> port) return port;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: packet_echo PORT_FILE\n");
    return 2;
  }
  const unsigned port = waitForPort(argv[1]);
  if (port == 0 || port > 65535) {
    std::fprintf(stderr, "packet_echo: no port from the echo server\n");
    return 1;
  }

  wirekit::Packet out;
  out.writeInt1(200);
  out.writeInt3(70'000);
  out.writeString(std::string("zero\0byte", 9));  // string fields may hold zero bytes
  out.writeInt4(4'000'000'000U);

  // Every step has a deadline, and nothing spins: the waits sleep until the
  // socket is ready.
  wirekit::TcpConnection connection;
  if (connection.startup() != 0 ||
      !connection.open("127.0.0.1", static_cast<std::uint16_t>(port), 10'000)) {
    std::fprintf(stderr, "packet_echo: cannot connect to 127.0.0.1:%u (error %d)\n", port,
                 connection.lastError());
    return 1;
  }
  if (connection.sendAll(out.buffer, 10'000) != out.buffer.size()) {
    std::fprintf(stderr, "packet_echo: send failed (error %d)\n", connection.lastError());
    connection.cleanup();
    return 1;
  }

  // Collect what comes back until the whole packet is here, the server hangs
  // up, or ten seconds go by without a byte; each receive appends to the one
  // buffer.
  std::string echoed;
  while (echoed.size() < out.buffer.size() && connection.waitReadable(10'000)) {
    connection.receive(echoed);
  }
  if (echoed.size() < out.buffer.size() &&
      connection.closeReason() != wirekit::TcpConnection::CloseReason::peerShutdown) {
    std::fprintf(stderr, "packet_echo: the connection broke (error %d)\n", connection.lastError());
  }
  // Our end first, then the server's, which it sends once it has read ours.
  const bool clean = connection.closeGracefully(10'000);
  connection.cleanup();
  if (!clean) std::fprintf(stderr, "packet_echo: the server did not close in order\n");

  wirekit::Packet in(echoed);
  if (in.buffer != out.buffer) {
    std::fprintf(stderr, "packet_echo: %zu of %zu bytes came back\n", in.buffer.size(),
                 out.buffer.size());
    return 1;
  }
  const auto small = in.readInt1();
  const auto medium = in.readInt3();
  const std::string text = in.readString();
  const auto large = in.readInt4();
  std::printf("%u %u %zu-byte string %u over port %u\n", small, medium, text.size(), large, port);
  return clean && small == 200 && medium == 70'000 && text == std::string("zero\0byte", 9) &&
                 large == 4'000'000'000U
             ? 0
             : 1;
}
