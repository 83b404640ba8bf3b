// Dialling: connecting to the first of a host's addresses that answers, as
// RFC 8305 races them. Both TcpConnection::open (one endpoint) and openHost
// come through here. Internal, never installed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "net/deadline.h"
#include "net/socket_layer.h"

namespace wirekit::dial {

// How long an attempt has before the next one starts beside it.
inline constexpr int kNextAttemptMs = 250;

// The addresses in the order a race tries them: IPv6 first, then the
// families taking turns, each in its own order; duplicates dropped.
std::vector<sock::Endpoint> raceOrder(const std::vector<sock::Endpoint>& endpoints);

// Connects to the first of endpoints (at most sock::kMaxConnects are tried)
// that answers: the attempts start in turn, each when the one before failed
// or kNextAttemptMs passed without an answer; the first to connect wins and
// the others are closed. The winner is non-blocking with TCP_NODELAY on; a
// socket that met itself counts as refused. 0 with the winner in connected
// and its peer in peer; kTimedOut when the deadline passed with attempts
// pending; kHostNotFound for no endpoints; else the error of the last attempt.
int race(std::span<const sock::Endpoint> endpoints, const detail::Deadline& deadline,
         sock::SocketHandle& connected, sock::Endpoint& peer);

// lookup::hostEndpoints, then race over raceOrder of them, all within
// timeoutMs; the results as those two give them.
int dialHost(std::string_view host, std::uint16_t port, int timeoutMs,
             sock::SocketHandle& connected, sock::Endpoint& peer);

}  // namespace wirekit::dial
