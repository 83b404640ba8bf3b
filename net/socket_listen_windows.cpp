// The server steps of the socket layer over Winsock 2.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "net/socket_listen.h"

namespace wirekit::sock {

int setListenerPortRules(SocketHandle handle) {
  const BOOL on = TRUE;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                      sizeof on);
}

int setIpv6Only(SocketHandle handle, bool only) {
  const DWORD value = only ? 1 : 0;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::setsockopt(handle, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&value),
                      sizeof value);
}

int bindTo(SocketHandle handle, const Endpoint& endpoint) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API's own cast
  return ::bind(handle, reinterpret_cast<const sockaddr*>(&endpoint.storage), endpoint.length);
}

int listenOn(SocketHandle handle, int backlog) {
  return ::listen(handle, backlog);
}

SocketHandle acceptClient(SocketHandle listener) {
  const SocketHandle handle = ::accept(listener, nullptr, nullptr);
  if (handle == INVALID_SOCKET) return handle;
  // The accepted socket takes the listener's properties; made sure of here, since a
  // socket a child inherits, or a blocking one, would break the connection's promises.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
  const auto asHandle = reinterpret_cast<HANDLE>(handle);
  u_long nonBlocking = 1;
  if (!::SetHandleInformation(asHandle, HANDLE_FLAG_INHERIT, 0) ||
      ::ioctlsocket(handle, static_cast<long>(FIONBIO), &nonBlocking) != 0) {
    const int error = ::WSAGetLastError();
    ::closesocket(handle);
    ::WSASetLastError(error != 0 ? error : WSAEINVAL);
    return INVALID_SOCKET;
  }
  return handle;
}

bool isAcceptRetryable(int error) {
  return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAEINTR ||
         error == WSAEWOULDBLOCK;
}

bool isFamilyUnavailable(int error) {
  return error == WSAEAFNOSUPPORT || error == WSAEPROTONOSUPPORT || error == WSAEADDRNOTAVAIL;
}

}  // namespace wirekit::sock
