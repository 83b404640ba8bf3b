// Address texts to endpoints and back, and comparing endpoints: the
// platform-free part of the toolkit's one address type (sock::Endpoint, in
// the socket layer). Internal, never installed.
#pragma once

#include <cstdint>
#include <string>

#include "net/socket_layer.h"

namespace wirekit::sock {

// Strict numeric IPv4 text of a destination: exactly four dot-separated
// decimal parts of one to three digits, each 0..255, no leading zeros, nothing
// before or after, and a first part other than 0 (0.x.x.x names "this host" or
// "this network", never a peer). Our own parser rather than the system's, so
// that one text means the same on every platform: "127.1", "0x7f.0.0.1" or
// "0177.0.0.1" are refused instead of guessed at. The address goes to out in
// network byte order.
bool parseIpv4(const char* text, in_addr& out);
// An IPv6 literal without brackets or zone ("::1", "2001:db8::5",
// "::ffff:192.0.2.1") and port as an endpoint; false for any other text.
bool parseIpv6(const char* text, std::uint16_t port, Endpoint& out);
// The IPv4 address (network byte order) and port as an endpoint.
Endpoint ipv4Endpoint(const in_addr& address, std::uint16_t port);

// "127.0.0.1:5555", "[::1]:5555"; empty for a family that is neither.
std::string formatEndpoint(const Endpoint& endpoint);

// Whether the two hold the same family, address and port. The rest of a
// sockaddr_in6 (flow label, scope) is not compared: it may differ between the
// two ends of one connection.
bool sameAddressAndPort(const Endpoint& a, const Endpoint& b);

// An IPv4-mapped IPv6 endpoint (::ffff:a.b.c.d), as a dual-stack listener's socket
// names its IPv4 clients, as the IPv4 endpoint it stands for; any other as it is.
Endpoint unmapIpv4(const Endpoint& endpoint);
// The port of an IPv4 or IPv6 endpoint, host byte order; 0 for another family.
std::uint16_t endpointPort(const Endpoint& endpoint);

}  // namespace wirekit::sock
