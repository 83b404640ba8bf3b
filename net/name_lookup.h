// Looking a host name up with the system's resolver, under the caller's
// deadline: the platform part of reaching a host by name, in
// name_lookup_posix.cpp and name_lookup_windows.cpp. Internal, not installed.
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
#include <vector>

#include "net/resolver.h"

namespace wirekit::sock {

// The most abandoned lookups that may run at once.
inline constexpr std::size_t kMaxAbandonedLookups = 128;
// The most addresses of one answer that are kept: the answer is outside input.
inline constexpr std::size_t kMaxAnswers = 256;

// Asks the system's resolver for the addresses of name (a host name, never
// a literal) for TCP streams of any family, waiting at most timeoutMs
// (negative: as long as the resolver takes): 0 with the endpoints in out,
// in the resolver's order, at most kMaxAnswers; kHostNotFound for a name that
// does not resolve; kTimedOut when the time ran out, the resolver gave up
// unanswered, or kMaxAbandonedLookups are still running; else the system's
// code.
int resolveName(const std::string& name, std::uint16_t port, int timeoutMs,
                std::vector<Endpoint>& out);

// The lookups whose caller gave up and that are still running.
std::size_t abandonedLookups();

}  // namespace wirekit::sock
