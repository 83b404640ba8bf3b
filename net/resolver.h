// Reaching a host by name or by an address of either family: the system's
// resolver under a deadline, and the race across the addresses it gives
// (RFC 8305). Internal to the toolkit, not installed: TcpConnection::openHost
// is the way in. The socket-layer steps below are the platform parts, in
// socket_layer_posix.cpp and socket_layer_windows.cpp; the lookup itself is
// in name_lookup.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_layer.h"

namespace wirekit::sock {

// An address and port of either family, as the sockets API takes them.
struct Endpoint {
  sockaddr_storage storage{};
  int length = 0;

  [[nodiscard]] int family() const { return storage.ss_family; }
};

// The IPv4 address (network byte order) and port as an endpoint.
Endpoint ipv4Endpoint(const in_addr& address, std::uint16_t port);
// An IPv6 literal without brackets or zone ("::1", "2001:db8::5",
// "::ffff:192.0.2.1") and port as an endpoint; false for any other text.
bool parseIpv6(const char* text, std::uint16_t port, Endpoint& out);
// "127.0.0.1:5555", "[::1]:5555"; empty for a family that is neither.
std::string formatEndpoint(const Endpoint& endpoint);

// A non-blocking TCP stream socket of that family (AF_INET, AF_INET6) that
// child processes do not inherit, or kInvalidSocket; else as openTcpSocket.
SocketHandle openStreamSocket(int family);
// connect, as connectTo, for an endpoint of either family.
int connectToEndpoint(SocketHandle handle, const Endpoint& endpoint);
// getsockname / getpeername into an endpoint; 0 or kSocketError.
int localEndpoint(SocketHandle handle, Endpoint& out);
int peerEndpoint(SocketHandle handle, Endpoint& out);
// Waits up to timeoutMs (negative: without limit) until at least one of the
// connects under way on handles has ended, and sets ended[i] for each that
// has: the number ended, 0 timed out, kSocketError on failure. At most
// kMaxAttempts handles.
int waitAnyConnected(const SocketHandle* handles, std::size_t count, int timeoutMs, bool* ended);

// The most addresses of one name that a race tries (the first of raceOrder):
// a resolver's answer is outside input.
inline constexpr std::size_t kMaxAttempts = 16;

// One address of a resolver's answer onto out, as resolveName keeps them:
// nothing for a family other than IPv4 and IPv6, an address longer than an
// endpoint holds, or an out that holds limit already.
void addResolved(int family, const sockaddr* address, std::size_t length, std::size_t limit,
                 std::vector<Endpoint>& out);

}  // namespace wirekit::sock

namespace wirekit::resolver {

// The endpoints of host: itself for an IPv4 text (strict dotted-decimal, as
// parseIpv4 reads it) or an IPv6 literal (also in brackets), which never go
// to the resolver; else the resolver's answer for a name. Texts that are no
// host name (empty, longer than 253, a character other than letters, digits,
// '-', '_' and '.', or nothing but numbers and dots as the classic address
// parsers read them: decimal, octal or 0x parts, like "127.1", "0x7f.0.0.1"
// or "1.2.3") are kHostNotFound without asking; "2b" or "1cafe" are asked. 0, or the error as
// resolveName gives it.
int endpointsOf(std::string_view host, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out);

// The addresses in the order a race tries them: IPv6 first, then the
// families taking turns over all of them, each in its own order; duplicates
// dropped. A race tries the first kMaxAttempts of them.
std::vector<sock::Endpoint> raceOrder(const std::vector<sock::Endpoint>& endpoints);

// Connects to the first of endpoints that answers: the attempts start in
// turn, each when the one before failed or kNextAttemptMs passed without
// an answer, the first to connect wins and the others are closed. Every
// socket is non-blocking with TCP_NODELAY on; one that meets itself counts
// as refused. Within timeoutMs (negative: no limit): 0 with the winner in
// connected; kTimedOut when the time ran out with attempts pending; else the
// error of the last attempt that ended.
inline constexpr int kNextAttemptMs = 250;
int race(const std::vector<sock::Endpoint>& endpoints, int timeoutMs, sock::SocketHandle& connected,
         sock::Endpoint& peer);

// endpointsOf, then race over raceOrder of them, under one deadline; the
// winner's peer address goes to peer.
int connectHost(std::string_view host, std::uint16_t port, int timeoutMs,
                sock::SocketHandle& connected, sock::Endpoint& peer);

}  // namespace wirekit::resolver
