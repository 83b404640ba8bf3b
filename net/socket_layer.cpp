// The platform-independent part of the socket layer: numeric IPv4 text.
#include <cstring>

#include "net/socket_layer.h"

namespace wirekit::sock {

bool parseIpv4(const char* text, in_addr& out) {
  if (text == nullptr) return false;
  unsigned char bytes[4] = {};
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (*p != '.') return false;
      ++p;
    }
    if (*p < '0' || *p > '9') return false;
    // A leading zero would read as octal to the classic parsers; refuse it.
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;
    unsigned value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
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

}  // namespace wirekit::sock
