// TcpListener over the socket layer; no platform code here.
#include "wirekit/net/tcp_listener.h"

#include <cstring>
#include <string>
#include <utility>

#include "net/deadline.h"
#include "net/endpoint.h"
#include "net/socket_listen.h"

namespace wirekit {
namespace {

using detail::Deadline;

// The endpoint to bind for host, and whether an IPv6 one takes IPv4 clients too; false for
// a text that is no address literal.
bool bindEndpoint(std::string_view host, std::uint16_t port, sock::Endpoint& out, bool& dualStack) {
  // Only an empty host asks for both families. A host of "::" binds the same address but leaves
  // this false, so it takes IPv6 clients alone and gets no IPv4 fallback in listen().
  dualStack = host.empty();
  if (host.empty()) return sock::parseIpv6("::", port, out);
  if (host == "0.0.0.0") {
    out = sock::ipv4Endpoint(in_addr{}, port);
    return true;
  }
  // A string_view need not end in a null, and the parser takes a C string, hence the copy.
  const std::string text(host);
  in_addr v4{};
  if (sock::parseIpv4(text.c_str(), v4)) {
    out = sock::ipv4Endpoint(v4, port);
    return true;
  }
  std::string_view inner = host;
  // Brackets come off only as a pair: "[::1]" is parsed as "::1", while "[::1" keeps its bracket
  // and is refused by the parser.
  if (inner.size() > 2 && inner.front() == '[' && inner.back() == ']') {
    inner = inner.substr(1, inner.size() - 2);
  }
  return sock::parseIpv6(std::string(inner).c_str(), port, out);
}

// A non-blocking listening socket on endpoint: 0 with it in out, else the system's error.
int openListening(const sock::Endpoint& endpoint, bool dualStack, int backlog,
                  sock::SocketHandle& out) {
  const sock::SocketHandle handle = sock::openStreamSocket(endpoint.family());
  if (handle == sock::kInvalidSocket) return sock::lastError();
  // The chain stops at the first step that fails. The port rules and the IPv6-only option have to
  // be set before the bind to count for it.
  if (sock::setListenerPortRules(handle) == sock::kSocketError ||
      (endpoint.family() == AF_INET6 &&
       sock::setIpv6Only(handle, !dualStack) == sock::kSocketError) ||
      sock::bindTo(handle, endpoint) == sock::kSocketError ||
      sock::listenOn(handle, backlog) == sock::kSocketError) {
    // Read before the socket is closed, since closing may overwrite the system's last error.
    const int error = sock::lastError();
    sock::closeSocket(handle);
    return error;
  }
  out = handle;
  return 0;
}

}  // namespace

TcpListener::~TcpListener() {
  close();
}

TcpListener::TcpListener(TcpListener&& other) noexcept
    : wsaData(other.wsaData),
      handle(std::exchange(other.handle, sock::kInvalidSocket)),
      boundPort(std::exchange(other.boundPort, std::uint16_t{0})),
      error(std::exchange(other.error, 0)),
      startsHeld(std::exchange(other.startsHeld, 0)) {}

TcpListener& TcpListener::operator=(TcpListener&& other) noexcept {
  if (this == &other) return *this;
  // The old socket and each start still held are given back first; the count is overwritten below,
  // and starts left in it could no longer be released.
  close();
  while (startsHeld > 0) releaseStart();
  wsaData = other.wsaData;
  handle = std::exchange(other.handle, sock::kInvalidSocket);
  boundPort = std::exchange(other.boundPort, std::uint16_t{0});
  error = std::exchange(other.error, 0);
  startsHeld = std::exchange(other.startsHeld, 0);
  return *this;
}

int TcpListener::startup() {
  const int result = sock::startupLibrary(TcpConnection::kSocketVersion, wsaData);
  if (result == 0) ++startsHeld;
  error = result;
  return result;
}

bool TcpListener::listen(std::string_view host, std::uint16_t port, int backlog) {
  // Closing comes before the checks, so a failed call leaves the listener closed even if it was
  // open before. It also has to precede them because close() clears the error.
  close();
  if (startsHeld == 0) {
    error = sock::kNotStarted;
    return false;
  }
  sock::Endpoint endpoint;
  bool dualStack = false;
  if (!bindEndpoint(host, port, endpoint, dualStack)) {
    error = sock::kInvalidArgument;
    return false;
  }
  error = openListening(endpoint, dualStack, backlog, handle);
  // Every address on a system without IPv6: the IPv4 ones.
  if (error != 0 && dualStack && sock::isFamilyUnavailable(error)) {
    error = openListening(sock::ipv4Endpoint(in_addr{}, port), false, backlog, handle);
  }
  if (error != 0) return false;
  sock::Endpoint bound;
  // With port 0 the system picks the port during the bind, so the number is read back from the
  // socket.
  if (sock::localAddress(handle, bound) != 0) {
    const int failed = sock::lastError();
    close();
    error = failed;
    return false;
  }
  boundPort = sock::endpointPort(bound);
  return true;
}

std::uint16_t TcpListener::port() const noexcept {
  return isOpen() ? boundPort : 0;
}

bool TcpListener::accept(TcpConnection& into, int timeoutMs) {
  if (!isOpen()) return false;
  // Checked before anything is taken from the backlog: the waiting client stays there for the next
  // call.
  if (into.startsHeld == 0) {
    error = sock::kNotStarted;
    return false;
  }
  into.close();
  // One deadline spans all rounds of the loop, so clients that are passed over don't start the
  // wait anew.
  const Deadline deadline(timeoutMs);
  for (;;) {
    const int ready = sock::waitReadable(handle, deadline.left());
    if (ready == 0) {
      error = sock::kTimedOut;
      return false;
    }
    if (ready == sock::kSocketError) {
      error = sock::lastError();
      return false;
    }
    const sock::SocketHandle client = sock::acceptClient(handle);
    if (client == sock::kInvalidSocket) {
      error = sock::lastError();
      if (!sock::isAcceptRetryable(error)) return false;
      continue;
    }
    // A client that reset while it waited in the backlog is handed over by some systems
    // all the same: its socket has an error and no peer.
    sock::Endpoint peer;
    if (sock::connectError(client) != 0 || sock::peerAddress(client, peer) != 0) {
      sock::closeSocket(client);
      continue;
    }
    sock::setNoDelay(client, true);
    // A dual-stack socket reports an IPv4 client as ::ffff:127.0.0.1. Unmapping comes first so
    // that the family test below sees AF_INET; for a real IPv6 peer the address stays zero.
    peer = sock::unmapIpv4(peer);
    into.address = {};
    if (peer.family() == AF_INET) std::memcpy(&into.address, &peer.storage, sizeof into.address);
    into.socketHandle = client;
    into.reason = TcpConnection::CloseReason::none;
    into.error = 0;
    into.sendShutDown = false;
    error = 0;
    return true;
  }
}

void TcpListener::close() {
  // On a closed listener the error stays as it is, so the reason for a failed listen() can still
  // be read afterwards.
  if (!isOpen()) return;
  sock::closeSocket(std::exchange(handle, sock::kInvalidSocket));
  boundPort = 0;
  error = 0;
}

int TcpListener::releaseStart() {
  if (startsHeld == 0) return 0;
  --startsHeld;
  return sock::cleanupLibrary();
}

// Gives back one start per call, so two calls of startup() need two of cleanup(). The socket is
// closed first, while the library is still started.
int TcpListener::cleanup() {
  close();
  if (startsHeld == 0) return 0;
  const int result = releaseStart();
  error = result == 0 ? 0 : sock::lastError();
  return result;
}

}  // namespace wirekit
