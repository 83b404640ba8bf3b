// Resident memory that receiving adds: kConnections loopback connections each
// get one kReply-byte reply, and each reply is kept in a string of its own,
// taken by receive() ("returned") or by receive(into) into an empty string
// ("into"). With a mode as its argument, the program measures that mode once
// and prints the memory added; without one, it runs itself for each mode in
// turn, kRounds times in a random order, so that every figure comes from a
// fresh process.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "net/test_support/loopback_peer.h"
#include "net/test_support/peer_socket.h"
#include "wirekit/net/tcp_connection.h"

namespace {

using wirekit::TcpConnection;
namespace loopback = wirekit::loopback;

constexpr std::size_t kConnections = 2000;
constexpr std::size_t kReply = 321;
constexpr int kRounds = 10;

int measure(bool into) {
  // Both ends of every connection, the listener and some to spare.
  if (!loopback::raiseDescriptorLimit(2 * kConnections + 64)) {
    std::fprintf(stderr, "cannot raise the descriptor limit\n");
    return 1;
  }
  const loopback::LibraryGuard library;
  const loopback::Listener listener(true, static_cast<int>(kConnections));
  if (library.result() != 0 || listener.port() == 0) return 1;
  const std::string reply(kReply, 'r');
  std::vector<TcpConnection> connections(kConnections);
  std::vector<loopback::Socket> servers;
  servers.reserve(kConnections);
  for (TcpConnection& connection : connections) {
    if (connection.startup() != 0 || !connection.open("127.0.0.1", listener.port())) {
      std::fprintf(stderr, "open failed: %d\n", connection.lastError());
      return 1;
    }
    servers.push_back(listener.accept());
    if (!loopback::sendAll(servers.back().get(), reply)) return 1;
  }
  for (TcpConnection& connection : connections) {
    if (!connection.waitReadable(loopback::kPeerWaitMs)) return 1;
  }
  // Everything the replies are kept in exists before the first measurement.
  std::vector<std::string> kept(kConnections);
  const std::size_t before = loopback::residentBytes();
  for (std::size_t i = 0; i < kConnections; ++i) {
    if (into) {
      connections[i].receive(kept[i]);
    } else {
      kept[i] = connections[i].receive();
    }
  }
  const std::size_t after = loopback::residentBytes();
  for (const std::string& got : kept) {
    if (got != reply) {
      std::fprintf(stderr, "a reply of %zu bytes\n", got.size());
      return 1;
    }
  }
  if (before == 0) {
    std::fprintf(stderr, "resident memory unknown on this platform\n");
    return 1;
  }
  const double addedKiB = (static_cast<double>(after) - static_cast<double>(before)) / 1024;
  std::printf("%-8s %zu connections x %zu bytes: %+.0f KiB resident, %.2f KiB a connection\n",
              into ? "into" : "returned", kConnections, kReply, addedKiB,
              addedKiB / static_cast<double>(kConnections));
  // The servers end first, so that the waiting closes are theirs and not on
  // the client ports.
  servers.clear();
  for (TcpConnection& connection : connections) connection.cleanup();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "into") == 0) return measure(true);
    if (std::strcmp(argv[1], "returned") == 0) return measure(false);
    std::fprintf(stderr, "usage: receive_rss [returned|into]\n");
    return 2;
  }
  std::mt19937 rng(std::random_device{}());
  std::vector<std::string> modes = {"returned", "into"};
  for (int round = 0; round < kRounds; ++round) {
    std::shuffle(modes.begin(), modes.end(), rng);
    for (const std::string& mode : modes) {
      std::fflush(stdout);
      if (loopback::runBesideSelf("receive_rss", mode) != 0) return 1;
    }
  }
  return 0;
}
