// The socket layer's part of ConnectionSet: sockets watched for receive across
// many waits, kept by the system between them where it can. Internal, never
// installed; the platform files hold the calls (watch_list_posix.cpp: an epoll
// instance, so Linux; watch_list_windows.cpp: an array for WSAPoll).
//
// Results as in the rest of the layer: 0 or kSocketError, with lastError()
// saying why. Each socket is added with a token, which is what a wait reports.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/socket_layer.h"

namespace wirekit::sock {

struct WatchList;

// A new, empty list, or nullptr.
WatchList* openWatchList();
void closeWatchList(WatchList* list);

// Watches handle for receive (bytes, the peer's end, an error), reported as
// token; 0 or kSocketError.
int watchSocket(WatchList& list, SocketHandle handle, std::uint64_t token);
// Stops watching the socket added as token. closed: handle has been closed
// since, so the system may have let go of it already (and its number may name
// another socket now). A socket the list no longer holds is not an error.
int unwatchSocket(WatchList& list, SocketHandle handle, std::uint64_t token, bool closed);
// Waits up to timeoutMs (negative: without limit, 0: only looks) until a
// watched socket would not block a recv; the tokens of at most capacity
// (at least 1) of them go to tokens. Level-triggered: a socket left unread is
// reported again. The count, 0 when the time passed, or kSocketError. Signals
// do not end the wait early on POSIX.
int waitWatched(WatchList& list, std::uint64_t* tokens, std::size_t capacity, int timeoutMs);

}  // namespace wirekit::sock
