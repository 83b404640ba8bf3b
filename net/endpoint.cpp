// Address texts and endpoints; the system's conversions come through the
// socket layer, so no platform code here.
#include "net/endpoint.h"

#include <cstring>

namespace wirekit::sock {
namespace {

// Converts between address text and the socket address bytes kept in an Endpoint. Parsing fills a
// sockaddr_in or sockaddr_in6, and endpointOf copies it into the storage together with its length.
// Formatting, comparing and unmapping look at family() first and then copy the bytes back out
// through asIpv4 or asIpv6. Ports are in network order inside the storage and in host order in
// parameters and results.
sockaddr_in asIpv4(const Endpoint& endpoint) {
  sockaddr_in v4{};
  // Copying the bytes avoids reading the storage through a pointer to another struct type. The
  // caller must have checked the family, since nothing here does.
  std::memcpy(&v4, &endpoint.storage, sizeof v4);
  return v4;
}

sockaddr_in6 asIpv6(const Endpoint& endpoint) {
  sockaddr_in6 v6{};
  std::memcpy(&v6, &endpoint.storage, sizeof v6);
  return v6;
}

template <typename Address>
Endpoint endpointOf(const Address& address) {
  Endpoint out;
  std::memcpy(&out.storage, &address, sizeof address);
  // The length is that of the concrete address type, not of the larger storage.
  out.length = static_cast<int>(sizeof address);
  return out;
}

}  // namespace

bool parseIpv4(const char* text, in_addr& out) {
  if (text == nullptr) return false;
  unsigned char bytes[4] = {};
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    // Each part needs at least one digit; this refuses the empty text, "1..2.3" and "1.2.3.".
    if (*p < '0' || *p > '9') return false;
    // A leading zero would read as octal to the classic parsers; refuse it.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Stopping at the fourth digit keeps value at 999 or less, so a long run of digits cannot
      // overflow it before the range check.
      if (++digits > 3) return false;
      value = value * 10 + static_cast<unsigned>(*p - '0');
      ++p;
    }
    if (value > 255) return false;
    bytes[part] = static_cast<unsigned char>(value);
  }
  if (*p != '\0') return false;
  // 0.x.x.x is this host or this network, never a peer to connect to.
  if (bytes[0] == 0) return false;
  // The bytes are already in network order: first part first.
  std::memcpy(&out, bytes, sizeof bytes);
  return true;
}

bool parseIpv6(const char* text, std::uint16_t port, Endpoint& out) {
  sockaddr_in6 v6{};
  // Both failures return before out is assigned, so the caller's endpoint keeps its old value.
  if (text == nullptr || !ipv6FromText(text, v6.sin6_addr)) return false;
  v6.sin6_family = AF_INET6;
  v6.sin6_port = toNetworkOrder(port);
  out = endpointOf(v6);
  return true;
}

Endpoint ipv4Endpoint(const in_addr& address, std::uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr = address;
  v4.sin_port = toNetworkOrder(port);
  return endpointOf(v4);
}

std::string formatEndpoint(const Endpoint& endpoint) {
  // INET6_ADDRSTRLEN: the longest IPv6 text with its terminator.
  char text[46] = {};
  if (endpoint.family() == AF_INET) {
    const sockaddr_in v4 = asIpv4(endpoint);
    if (!addressToText(AF_INET, &v4.sin_addr, text, sizeof text)) return {};
    return std::string(text) + ':' + std::to_string(fromNetworkOrder(v4.sin_port));
  }
  if (endpoint.family() == AF_INET6) {
    const sockaddr_in6 v6 = asIpv6(endpoint);
    if (!addressToText(AF_INET6, &v6.sin6_addr, text, sizeof text)) return {};
    return '[' + std::string(text) + "]:" + std::to_string(fromNetworkOrder(v6.sin6_port));
  }
  return {};
}

bool sameAddressAndPort(const Endpoint& a, const Endpoint& b) {
  if (a.family() != b.family()) return false;
  if (a.family() == AF_INET) {
    const sockaddr_in x = asIpv4(a);
    const sockaddr_in y = asIpv4(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.family() == AF_INET6) {
    // Compared field by field, because a memcmp of the whole structs would also take in the flow
    // label and scope.
    const sockaddr_in6 x = asIpv6(a);
    const sockaddr_in6 y = asIpv6(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  // Two endpoints of some other family are never the same, not even two default ones.
  return false;
}

Endpoint unmapIpv4(const Endpoint& endpoint) {
  if (endpoint.family() != AF_INET6) return endpoint;
  const sockaddr_in6 v6 = asIpv6(endpoint);
  // ::ffff:0:0/96: ten zero bytes, two 0xff, then the IPv4 address.
  static constexpr unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(&v6.sin6_addr, kPrefix, sizeof kPrefix) != 0) return endpoint;
  in_addr v4{};
  std::memcpy(&v4, reinterpret_cast<const unsigned char*>(&v6.sin6_addr) + sizeof kPrefix,
              sizeof v4);
  // The port goes back to host order here because ipv4Endpoint converts it to network order again.
  return ipv4Endpoint(v4, fromNetworkOrder(v6.sin6_port));
}

std::uint16_t endpointPort(const Endpoint& endpoint) {
  if (endpoint.family() == AF_INET) return fromNetworkOrder(asIpv4(endpoint).sin_port);
  if (endpoint.family() == AF_INET6) return fromNetworkOrder(asIpv6(endpoint).sin6_port);
  return 0;
}

}  // namespace wirekit::sock
