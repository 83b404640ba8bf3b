// Host texts to endpoints, and the race across them; no platform code here.
#include "net/resolver.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstring>

#include "net/deadline.h"
#include "net/name_lookup.h"

namespace wirekit::sock {

Endpoint ipv4Endpoint(const in_addr& address, std::uint16_t port) {
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr = address;
  v4.sin_port = toNetworkOrder(port);
  Endpoint out;
  std::memcpy(&out.storage, &v4, sizeof v4);
  out.length = static_cast<int>(sizeof v4);
  return out;
}

void addResolved(int family, const sockaddr* address, std::size_t length, std::size_t limit,
                 std::vector<Endpoint>& out) {
  if ((family != AF_INET && family != AF_INET6) || address == nullptr ||
      length > sizeof(sockaddr_storage) || out.size() >= limit) {
    return;
  }
  Endpoint endpoint;
  std::memcpy(&endpoint.storage, address, length);
  endpoint.length = static_cast<int>(length);
  out.push_back(endpoint);
}

}  // namespace wirekit::sock

namespace wirekit::resolver {
namespace {

using Clock = detail::Deadline::Clock;

constexpr std::size_t kMaxNameLength = 253;

using detail::Deadline;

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

bool sameEndpoint(const sock::Endpoint& a, const sock::Endpoint& b) {
  return a.length == b.length &&
         std::memcmp(&a.storage, &b.storage, static_cast<std::size_t>(a.length)) == 0;
}

// The address and port only: the rest of a sockaddr_in6 (flow label, scope)
// may differ between the two ends of one connection.
bool sameAddressAndPort(const sock::Endpoint& a, const sock::Endpoint& b) {
  return a.family() == b.family() && sock::formatEndpoint(a) == sock::formatEndpoint(b);
}

// The connects under way, closed unless taken out.
class Attempts {
 public:
  Attempts() = default;
  Attempts(const Attempts&) = delete;
  Attempts& operator=(const Attempts&) = delete;
  ~Attempts() {
    for (std::size_t i = 0; i < count; ++i) sock::closeSocket(handles[i]);
  }
  [[nodiscard]] bool empty() const { return count == 0; }
  [[nodiscard]] std::size_t size() const { return count; }
  [[nodiscard]] const sock::SocketHandle* data() const { return handles.data(); }
  void add(sock::SocketHandle handle) { handles[count++] = handle; }
  // Takes the handle out of the list, without closing it.
  sock::SocketHandle take(std::size_t i) {
    const sock::SocketHandle handle = handles[i];
    handles[i] = handles[--count];
    return handle;
  }

 private:
  std::array<sock::SocketHandle, sock::kMaxAttempts> handles{};
  std::size_t count = 0;
};

// A connect that ended without an error may still have met itself.
int checkConnected(sock::SocketHandle handle, sock::Endpoint& peer) {
  sock::Endpoint local;
  if (sock::localEndpoint(handle, local) == 0 && sock::peerEndpoint(handle, peer) == 0 &&
      sameAddressAndPort(local, peer)) {
    return sock::kConnectionRefused;
  }
  return 0;
}

// Starts a connect: 0 with the socket in pending when it is under way,
// 0 with it in connected when it connected at once, else the error.
int startAttempt(const sock::Endpoint& endpoint, Attempts& pending, sock::SocketHandle& connected,
                 sock::Endpoint& peer) {
  const sock::SocketHandle handle = sock::openStreamSocket(endpoint.family());
  if (handle == sock::kInvalidSocket) return sock::lastError();
  sock::setNoDelay(handle, true);
  if (sock::connectToEndpoint(handle, endpoint) == 0) {
    const int error = checkConnected(handle, peer);
    if (error != 0) {
      sock::closeSocket(handle);
      return error;
    }
    connected = handle;
    return 0;
  }
  const int error = sock::lastError();
  if (!sock::isConnectPending(error)) {
    sock::closeSocket(handle);
    return error;
  }
  pending.add(handle);
  return 0;
}

int raceUntil(const std::vector<sock::Endpoint>& endpoints, const Deadline& deadline,
              sock::SocketHandle& connected, sock::Endpoint& peer) {
  connected = sock::kInvalidSocket;
  const std::size_t total = std::min(endpoints.size(), sock::kMaxAttempts);
  if (total == 0) return sock::kHostNotFound;
  Attempts pending;
  std::size_t next = 0;
  int lastError = 0;
  Clock::time_point nextStart = Clock::now();
  for (;;) {
    if (next < total && (pending.empty() || Clock::now() >= nextStart)) {
      const int error = startAttempt(endpoints[next++], pending, connected, peer);
      if (connected != sock::kInvalidSocket) return 0;
      if (error != 0) {
        lastError = error;
      } else {
        nextStart = Clock::now() + std::chrono::milliseconds(kNextAttemptMs);
      }
      continue;
    }
    if (pending.empty()) return lastError;
    if (deadline.passed()) return sock::kTimedOut;
    int wait = deadline.left();
    if (next < total) {
      const auto untilNext =
          std::chrono::ceil<std::chrono::milliseconds>(nextStart - Clock::now()).count();
      const int untilNextMs =
          static_cast<int>(std::clamp<decltype(untilNext)>(untilNext, 0, INT_MAX));
      wait = wait < 0 ? untilNextMs : std::min(wait, untilNextMs);
    }
    std::array<bool, sock::kMaxAttempts> ended{};
    const int ready = sock::waitAnyConnected(pending.data(), pending.size(), wait, ended.data());
    if (ready == sock::kSocketError) return sock::lastError();
    // From the end, since take moves the last handle into the gap.
    for (std::size_t i = pending.size(); i-- > 0;) {
      if (!ended[i]) continue;
      const sock::SocketHandle handle = pending.take(i);
      int error = sock::connectError(handle);
      if (error == 0) error = checkConnected(handle, peer);
      if (error == 0) {
        connected = handle;
        return 0;
      }
      sock::closeSocket(handle);
      lastError = error;
      // A failure lets the next address start at once.
      nextStart = Clock::now();
    }
  }
}

}  // namespace

int endpointsOf(std::string_view host, std::uint16_t port, int timeoutMs,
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
  return sock::resolveName(text, port, timeoutMs, out);
}

std::vector<sock::Endpoint> raceOrder(const std::vector<sock::Endpoint>& endpoints) {
  std::vector<sock::Endpoint> v6;
  std::vector<sock::Endpoint> others;
  for (const sock::Endpoint& e : endpoints) {
    auto& list = e.family() == AF_INET6 ? v6 : others;
    const bool seen = std::any_of(list.begin(), list.end(),
                                  [&](const sock::Endpoint& s) { return sameEndpoint(s, e); });
    if (!seen) list.push_back(e);
  }
  std::vector<sock::Endpoint> order;
  order.reserve(v6.size() + others.size());
  for (std::size_t i = 0; i < std::max(v6.size(), others.size()); ++i) {
    if (i < v6.size()) order.push_back(v6[i]);
    if (i < others.size()) order.push_back(others[i]);
  }
  return order;
}

int race(const std::vector<sock::Endpoint>& endpoints, int timeoutMs, sock::SocketHandle& connected,
         sock::Endpoint& peer) {
  return raceUntil(endpoints, Deadline(timeoutMs), connected, peer);
}

int connectHost(std::string_view host, std::uint16_t port, int timeoutMs,
                sock::SocketHandle& connected, sock::Endpoint& peer) {
  connected = sock::kInvalidSocket;
  const Deadline deadline(timeoutMs);
  std::vector<sock::Endpoint> endpoints;
  const int resolved = endpointsOf(host, port, timeoutMs, endpoints);
  if (resolved != 0) return resolved;
  return raceUntil(raceOrder(endpoints), deadline, connected, peer);
}

}  // namespace wirekit::resolver
