// The server steps of the socket layer, for TcpListener: each one OS call with its plain
// result, like the rest of the layer. Internal, not installed; one file each for POSIX
// and Winsock.
#pragma once

#include "net/socket_layer.h"

namespace wirekit::sock {

// The port rules of a listening socket, before bind: SO_REUSEADDR on POSIX (a port whose
// old connections wait in TIME_WAIT may be bound again; one that a socket listens on, never),
// SO_EXCLUSIVEADDRUSE on Windows (where SO_REUSEADDR would let a second socket take the
// port). 0 or kSocketError.
int setListenerPortRules(SocketHandle handle);
// IPV6_V6ONLY on or off (off: an IPv6 socket takes IPv4 clients too); 0 or kSocketError.
int setIpv6Only(SocketHandle handle, bool only);
// bind to endpoint; 0 or kSocketError.
int bindTo(SocketHandle handle, const Endpoint& endpoint);
// listen with that backlog; 0 or kSocketError.
int listenOn(SocketHandle handle, int backlog);
// accept: the next client's socket, non-blocking and not inherited by children, or
// kInvalidSocket.
SocketHandle acceptClient(SocketHandle listener);
// Whether an accept that failed with error concerns that one client only (it reset or
// gave up before it was taken), a signal, or a client another caller took: try again.
bool isAcceptRetryable(int error);
// Whether a socket or bind of that family failed because the system has no such family
// (IPv6 switched off).
bool isFamilyUnavailable(int error);

}  // namespace wirekit::sock
