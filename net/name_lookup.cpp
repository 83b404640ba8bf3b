// Host texts to endpoints: what is decided before and after the system's
// resolver; no platform code here.
#include "net/name_lookup.h"

#include <algorithm>
#include <cstring>

#include "net/endpoint.h"

namespace wirekit::lookup {
namespace {

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A part of the classic address form: decimal (octal with a leading 0) or
// hexadecimal after 0x.
bool isNumberPart(std::string_view part) {
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    return std::all_of(part.begin() + 2, part.end(), isHexDigit);
  }
  return std::all_of(part.begin(), part.end(), isDigit);
}

// The classic address parsers behind a resolver read "127.1", "0x7f.0.0.1",
// "1.2.3" or "2130706433" as addresses: a text made only of such parts and
// dots is one of those, never a name. Every other text ("2b", "1cafe", "0ad")
// may be a name, and goes to the resolver.
bool looksNumeric(std::string_view name) {
  for (;;) {
    const std::size_t dot = name.find('.');
    if (!isNumberPart(name.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    name.remove_prefix(dot + 1);
  }
}

bool isHostName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameLength &&
         std::all_of(name.begin(), name.end(), isNameCharacter) && !looksNumeric(name);
}

}  // namespace

int hostEndpoints(std::string_view host, std::uint16_t port, int timeoutMs,
                  std::vector<sock::Endpoint>& out) {
  out.clear();
  if (host.size() > kMaxNameLength + 2) return sock::kHostNotFound;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string text(bracketed ? host.substr(1, host.size() - 2) : host);
  // An embedded NUL would cut the text short for the parsers below.
  if (text.find('\0') != std::string::npos) return sock::kHostNotFound;
  sock::Endpoint literal;
  if (sock::parseIpv6(text.c_str(), port, literal)) {
    out.push_back(literal);
    return 0;
  }
  if (bracketed) return sock::kHostNotFound;
  in_addr v4{};
  if (sock::parseIpv4(text.c_str(), v4)) {
    out.push_back(sock::ipv4Endpoint(v4, port));
    return 0;
  }
  if (!isHostName(text)) return sock::kHostNotFound;
  return resolveName(text, port, timeoutMs, out);
}

void addAnswer(int family, const sockaddr* address, std::size_t length,
               std::vector<sock::Endpoint>& out) {
  if ((family != AF_INET && family != AF_INET6) || address == nullptr ||
      length > sizeof(sockaddr_storage) || out.size() >= kMaxAnswers) {
    return;
  }
  sock::Endpoint endpoint;
  std::memcpy(&endpoint.storage, address, length);
  endpoint.length = static_cast<int>(length);
  out.push_back(endpoint);
}

}  // namespace wirekit::lookup
