// The server steps of the socket layer over POSIX sockets.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "net/socket_listen.h"

namespace wirekit::sock {

int setListenerPortRules(SocketHandle handle) {
  const int on = 1;
  return ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

int setIpv6Only(SocketHandle handle, bool only) {
  const int value = only ? 1 : 0;
  return ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, &value, sizeof value);
}

int bindTo(SocketHandle handle, const Endpoint& endpoint) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&endpoint.storage),
                static_cast<socklen_t>(endpoint.length));
}

int listenOn(SocketHandle handle, int backlog) {
  return ::listen(handle, backlog);
}

SocketHandle acceptClient(SocketHandle listener) {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
#else
  // Between accept and the flag a child could be started and inherit the socket; systems
  // without accept4 leave no other way.
  const SocketHandle handle = ::accept(listener, nullptr, nullptr);
  if (handle == kInvalidSocket) return handle;
  const int flags = ::fcntl(handle, F_GETFL, 0);
  if (::fcntl(handle, F_SETFD, FD_CLOEXEC) == -1 || flags == -1 ||
      ::fcntl(handle, F_SETFL, flags | O_NONBLOCK) == -1) {
    const int error = errno;
    ::close(handle);
    errno = error;
    return kInvalidSocket;
  }
#if defined(SO_NOSIGPIPE)
  const int on = 1;
  ::setsockopt(handle, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  return handle;
#endif
}

bool isAcceptRetryable(int error) {
  // EPROTO: Linux's word for a client that failed during the handshake.
  return error == ECONNABORTED || error == ECONNRESET || error == EINTR || error == EPROTO ||
         isWouldBlock(error);
}

bool isFamilyUnavailable(int error) {
  return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL;
}

}  // namespace wirekit::sock
