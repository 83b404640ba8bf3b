// waitAnyReadable: one wait on a few connections, for a client that holds a
// control and a data connection, or a small pool. It hands every socket to the
// system on every call; for many connections, or many waits on the same ones,
// ConnectionSet (connection_set.h) keeps the set between waits.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "wirekit/net/export.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

// Waits up to timeoutMs (negative: without limit, 0: only looks) until at
// least one of connections has something for receive: bytes, the peer's end
// or an error that ends it. One poll (WSAPoll on Windows) over all of them,
// so there is no limit of 64 or FD_SETSIZE. Returns the indices of those that
// are ready, in order; empty when the time passed. Null entries and
// connections without a socket are never ready; with none that has a socket
// the time is waited out, and a negative time then returns at once (nothing
// could end that wait). The connections' lastError() is left alone; a wait
// that fails throws std::system_error with the system's code in
// socketCategory().
[[nodiscard]] WIREKIT_NET_EXPORT std::vector<std::size_t> waitAnyReadable(
    std::span<TcpConnection* const> connections, int timeoutMs);

}  // namespace wirekit
