// Host texts to the endpoints to try: literals read here, names asked of the
// system's resolver under the caller's time (name_lookup_posix.cpp,
// name_lookup_windows.cpp). Internal, never installed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_layer.h"

namespace wirekit::lookup {

// The most addresses of one name that are kept; a resolver's answer is
// outside input.
inline constexpr std::size_t kMaxAnswers = sock::kMaxConnects;
// The longest host name (RFC 1035).
inline constexpr std::size_t kMaxNameLength = 253;

// The endpoints of host: itself for an IPv4 text (strict dotted-decimal, as
// parseIpv4 reads it) or an IPv6 literal (also in brackets), which never go
// to the resolver; else the resolver's answer for a name. Texts that are no
// host name (empty, longer than kMaxNameLength, a character other than
// letters, digits, '-', '_' and '.', or a last label that reads as a number,
// like "127.1") are kHostNotFound without asking. 0, or the error as
// resolveName gives it.
int hostEndpoints(std::string_view host, std::uint16_t port, int timeoutMs,
                  std::vector<sock::Endpoint>& out);

// Asks the system's resolver for the addresses of name (a host name, never
// a literal) for TCP streams of any family, waiting at most timeoutMs: 0
// with the endpoints in out, in the resolver's order, at most kMaxAnswers;
// kHostNotFound for a name that does not resolve; kTimedOut when the time ran
// out or the resolver gave up unanswered; else the system's code. A lookup
// that outlives the time goes on in the background and frees itself.
int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out);

// One address of a resolver's answer onto out, as resolveName keeps them:
// nothing for a family other than IPv4 and IPv6, an address longer than an
// endpoint holds, or an out that holds kMaxAnswers already.
void addAnswer(int family, const sockaddr* address, std::size_t length,
               std::vector<sock::Endpoint>& out);

}  // namespace wirekit::lookup
