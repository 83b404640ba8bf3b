// Host texts to the endpoints to try: literals read here, names asked of the
// system's resolver under the caller's time (name_lookup_posix.cpp,
// name_lookup_windows.cpp). Internal, never installed.
//
// On POSIX each lookup runs the blocking getaddrinfo on a thread of the
// toolkit's own (one idle thread is kept for a while for the next lookup), and
// the answer comes back through state that the caller and that thread share.
// A caller whose time runs out leaves the lookup behind: the thread finishes
// it, frees it and ends. On Windows GetAddrInfoExW runs it asynchronously and
// a caller whose time runs out cancels it. Either way, at most
// kMaxAbandonedLookups lookups that lost their caller may still be running;
// beyond that a new lookup fails at once as timed out, so that a name server
// that never answers cannot pile up threads or memory without end. Safe from
// any number of threads at once, and in a child of fork.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/socket_layer.h"

namespace wirekit::lookup {

// The most addresses of one name that are kept (the race puts them in its
// order and tries the first sock::kMaxConnects): a resolver's answer is
// outside input.
inline constexpr std::size_t kMaxAnswers = 256;
// The most abandoned lookups that may run at once.
inline constexpr std::size_t kMaxAbandonedLookups = 128;
// The longest host name (RFC 1035).
inline constexpr std::size_t kMaxNameLength = 253;

// The endpoints of host: itself for an IPv4 text (strict dotted-decimal, as
// parseIpv4 reads it) or an IPv6 literal (also in brackets), which never go
// to the resolver; else the resolver's answer for a name. Texts that are no
// host name (empty, longer than kMaxNameLength, a character other than
// letters, digits, '-', '_' and '.', or nothing but numbers and dots as the
// classic address parsers read them: decimal, octal or 0x parts, like
// "127.1", "0x7f.0.0.1" or "1.2.3") are kHostNotFound without asking; "2b"
// or "1cafe" are asked. 0, or the error as resolveName gives it.
int hostEndpoints(std::string_view host, std::uint16_t port, int timeoutMs,
                  std::vector<sock::Endpoint>& out);

// Asks the system's resolver for the addresses of name (a host name, never
// a literal) for TCP streams of any family, waiting at most timeoutMs
// (negative: as long as the resolver takes): 0 with the endpoints in out, in
// the resolver's order, at most kMaxAnswers; kHostNotFound for a name that
// does not resolve; kTimedOut when the time ran out, the resolver gave up
// unanswered, or kMaxAbandonedLookups are still running; else the system's
// code.
int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<sock::Endpoint>& out);

// The lookups whose caller gave up and that are still running.
std::size_t abandonedLookups();

// One address of a resolver's answer onto out, as resolveName keeps them:
// nothing for a family other than IPv4 and IPv6, an address longer than an
// endpoint holds, or an out that holds kMaxAnswers already.
void addAnswer(int family, const sockaddr* address, std::size_t length,
               std::vector<sock::Endpoint>& out);

}  // namespace wirekit::lookup
