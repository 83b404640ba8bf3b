// TcpConnection: opening, numeric or by name, and naming both ends. Every
// open goes through the one dialling path (net/dial.h).
#include <cstring>

#include "net/dial.h"
#include "net/endpoint.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

bool TcpConnection::open(const char* addressText, std::uint16_t port) {
  return open(addressText, port, -1);
}

bool TcpConnection::open(const char* addressText, std::uint16_t port, int timeoutMs) {
  if (!beginOpen()) return false;
  in_addr v4{};
  if (!sock::parseIpv4(addressText, v4)) {
    address.sin_family = AF_INET;
    address.sin_port = sock::toNetworkOrder(port);
    return finishOpen(sock::kInvalidArgument, sock::kInvalidSocket);
  }
  const sock::Endpoint peer = sock::ipv4Endpoint(v4, port);
  std::memcpy(&address, &peer.storage, sizeof address);
  sock::SocketHandle connected = sock::kInvalidSocket;
  sock::Endpoint reached;
  const int result = dial::race({&peer, 1}, detail::Deadline(timeoutMs), connected, reached);
  return finishOpen(result, connected);
}

bool TcpConnection::openHost(std::string_view host, std::uint16_t port, int timeoutMs) {
  if (!beginOpen()) return false;
  sock::SocketHandle connected = sock::kInvalidSocket;
  sock::Endpoint peer;
  const int result = dial::dialHost(host, port, timeoutMs, connected, peer);
  if (result == 0 && peer.family() == AF_INET) std::memcpy(&address, &peer.storage, sizeof address);
  return finishOpen(result, connected);
}

bool TcpConnection::beginOpen() {
  close();
  reason = CloseReason::none;
  address = {};
  // Winsock would refuse too, but only once every start in the process is
  // gone; refusing by the connection's own count behaves the same everywhere.
  error = startsHeld == 0 ? sock::kNotStarted : 0;
  return startsHeld > 0;
}

bool TcpConnection::finishOpen(int result, sock::SocketHandle connected) {
  error = result;
  if (result != 0) {
    releaseStart();
    return false;
  }
  socketHandle = connected;
  return true;
}

// An IPv4 client of a listener on every address is named as IPv4, not as the
// v4-mapped IPv6 address its socket holds.
std::string TcpConnection::peerName() const {
  sock::Endpoint endpoint;
  const Use use(*this);
  if (!use || sock::peerAddress(use.handle, endpoint) != 0) return {};
  return sock::formatEndpoint(sock::unmapIpv4(endpoint));
}

std::string TcpConnection::localName() const {
  sock::Endpoint endpoint;
  const Use use(*this);
  if (!use || sock::localAddress(use.handle, endpoint) != 0) return {};
  return sock::formatEndpoint(sock::unmapIpv4(endpoint));
}

}  // namespace wirekit
