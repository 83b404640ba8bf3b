// The race across addresses over the socket layer; no platform code here.
#include "net/dial.h"

#include <algorithm>
#include <array>

#include "net/endpoint.h"
#include "net/name_lookup.h"

namespace wirekit::dial {
namespace {

using detail::Deadline;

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
  [[nodiscard]] std::span<const sock::SocketHandle> pending() const {
    return {handles.data(), count};
  }
  void add(sock::SocketHandle handle) { handles[count++] = handle; }
  // Takes the handle out of the list, without closing it.
  sock::SocketHandle take(std::size_t i) {
    const sock::SocketHandle handle = handles[i];
    handles[i] = handles[--count];
    return handle;
  }

 private:
  std::array<sock::SocketHandle, sock::kMaxConnects> handles{};
  std::size_t count = 0;
};

// The one self-connection check. With nothing listening on a port that the
// system also hands out to clients, a loopback connect can pick that very
// port as its own and meet itself: a connection to nobody, which echoes
// whatever is sent. 0, or kConnectionRefused for such a socket.
int checkConnected(sock::SocketHandle handle, sock::Endpoint& peer) {
  sock::Endpoint local;
  if (sock::localAddress(handle, local) == 0 && sock::peerAddress(handle, peer) == 0 &&
      sock::sameAddressAndPort(local, peer)) {
    return sock::kConnectionRefused;
  }
  return 0;
}

// Starts a connect: 0 with the socket in pending when it is under way, 0 with
// it in connected when it connected at once, else the error.
int startAttempt(const sock::Endpoint& endpoint, Attempts& attempts, sock::SocketHandle& connected,
                 sock::Endpoint& peer) {
  const sock::SocketHandle handle = sock::openStreamSocket(endpoint.family());
  if (handle == sock::kInvalidSocket) return sock::lastError();
  // Before the connect, so that not even the first bytes wait: each send goes
  // out at once instead of waiting for the peer to acknowledge the one before
  // (a header and a body sent apart would otherwise wait for the peer's
  // delayed acknowledgement, some 40 ms). A socket that refuses it still
  // works, only slower with small writes.
  sock::setNoDelay(handle, true);
  int error = 0;
  if (sock::connectTo(handle, endpoint) == 0) {
    error = checkConnected(handle, peer);
    if (error == 0) {
      connected = handle;
      return 0;
    }
  } else if (error = sock::lastError(); sock::isConnectPending(error)) {
    attempts.add(handle);
    return 0;
  }
  sock::closeSocket(handle);
  return error;
}

}  // namespace

std::vector<sock::Endpoint> raceOrder(const std::vector<sock::Endpoint>& endpoints) {
  std::vector<sock::Endpoint> v6;
  std::vector<sock::Endpoint> others;
  for (const sock::Endpoint& e : endpoints) {
    auto& list = e.family() == AF_INET6 ? v6 : others;
    const bool seen = std::any_of(list.begin(), list.end(), [&](const sock::Endpoint& s) {
      return sock::sameAddressAndPort(s, e);
    });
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

int race(std::span<const sock::Endpoint> endpoints, const Deadline& deadline,
         sock::SocketHandle& connected, sock::Endpoint& peer) {
  connected = sock::kInvalidSocket;
  const std::size_t total = std::min(endpoints.size(), sock::kMaxConnects);
  if (total == 0) return sock::kHostNotFound;
  Attempts attempts;
  std::size_t next = 0;
  int lastError = 0;
  Deadline nextStart(0);
  for (;;) {
    if (next < total && (attempts.empty() || nextStart.passed())) {
      const int error = startAttempt(endpoints[next++], attempts, connected, peer);
      if (connected != sock::kInvalidSocket) return 0;
      if (error != 0) {
        lastError = error;
      } else {
        nextStart = Deadline(kNextAttemptMs);
      }
      continue;
    }
    if (attempts.empty()) return lastError;
    // Without a limit, nothing but the system ends a connect to a peer that
    // never answers: on Linux, net.ipv4.tcp_syn_retries (6 by default)
    // retransmits of the SYN, about 2 min 10 s (133.5 s measured).
    const int wait = next < total ? deadline.leftOfEarlier(nextStart) : deadline.left();
    std::array<bool, sock::kMaxConnects> ended{};
    const int ready = sock::waitConnected(attempts.pending(), wait, ended);
    if (ready == sock::kSocketError) return sock::lastError();
    if (ready == 0 && deadline.passed()) return sock::kTimedOut;
    // From the end, since take moves the last handle into the gap.
    for (std::size_t i = attempts.pending().size(); i-- > 0;) {
      if (!ended[i]) continue;
      const sock::SocketHandle handle = attempts.take(i);
      int error = sock::connectError(handle);
      if (error == 0) error = checkConnected(handle, peer);
      if (error == 0) {
        connected = handle;
        return 0;
      }
      sock::closeSocket(handle);
      lastError = error;
      // A failure lets the next address start at once.
      nextStart = Deadline(0);
    }
  }
}

int dialHost(std::string_view host, std::uint16_t port, int timeoutMs,
             sock::SocketHandle& connected, sock::Endpoint& peer) {
  connected = sock::kInvalidSocket;
  const Deadline deadline(timeoutMs);
  std::vector<sock::Endpoint> endpoints;
  const int found = lookup::hostEndpoints(host, port, timeoutMs, endpoints);
  if (found != 0) return found;
  return race(raceOrder(endpoints), deadline, connected, peer);
}

}  // namespace wirekit::dial
