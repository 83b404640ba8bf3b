// The platform's socket types and the result codes that TcpConnection's fields
// and results are given in: the start-up record, the socket handle and its
// invalid value, the failed-call value and the error codes the toolkit names.
//
// This is the toolkit's only public header that includes a system header for
// sockets: <winsock2.h> on Windows, <netinet/in.h> (and <cerrno>) elsewhere.
// It defines no macro of its own. <winsock2.h> includes <windows.h>, which
// defines min and max as macros unless NOMINMAX is defined before the first
// include of either; a program that uses std::min or std::max on Windows
// defines NOMINMAX (and may define WIN32_LEAN_AND_MEAN) before including this.
#pragma once

#include <cstdint>

#include "wirekit/net/export.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <netinet/in.h>

#include <cerrno>
#endif

namespace wirekit::sock {

#ifdef _WIN32
// What WSAStartup fills in.
using StartupRecord = WSADATA;
using SocketHandle = SOCKET;
inline constexpr SocketHandle kInvalidSocket = INVALID_SOCKET;
inline constexpr int kSocketError = SOCKET_ERROR;
inline constexpr int kConnectionRefused = WSAECONNREFUSED;
inline constexpr int kConnectionReset = WSAECONNRESET;
inline constexpr int kTimedOut = WSAETIMEDOUT;
inline constexpr int kInvalidArgument = WSAEINVAL;
inline constexpr int kNotStarted = WSANOTINITIALISED;
inline constexpr int kMessageTooLong = WSAEMSGSIZE;
inline constexpr int kHostNotFound = WSAHOST_NOT_FOUND;
inline constexpr int kHostUnreachable = WSAEHOSTUNREACH;
inline constexpr int kNetworkUnreachable = WSAENETUNREACH;
#else
// POSIX sockets need no library start-up; the record only remembers the
// version that was asked for, so the start-up call has something to fill in.
struct StartupRecord {
  std::uint16_t version = 0;
};
using SocketHandle = int;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr int kSocketError = -1;
inline constexpr int kConnectionRefused = ECONNREFUSED;
inline constexpr int kConnectionReset = ECONNRESET;
inline constexpr int kTimedOut = ETIMEDOUT;
inline constexpr int kInvalidArgument = EINVAL;
// POSIX has no library to start and so no errno for it: Winsock's number,
// which no errno value takes, so that the code reads the same everywhere.
inline constexpr int kNotStarted = 10093;
inline constexpr int kMessageTooLong = EMSGSIZE;
// Winsock's number again, for the same reason.
inline constexpr int kHostNotFound = 11001;
inline constexpr int kHostUnreachable = EHOSTUNREACH;
inline constexpr int kNetworkUnreachable = ENETUNREACH;
#endif

// What the codes above mean where the toolkit gives them: kConnectionRefused
// also for a connection that met itself, kTimedOut for a time that ran out,
// kInvalidArgument for an argument the call cannot take (an address text that
// is not strict IPv4, an empty delimiter), kNotStarted for a call made without
// a start of the socket library held, kMessageTooLong for a read that found no
// delimiter within the bytes it was allowed, kHostNotFound for a host that
// does not resolve, kHostUnreachable and kNetworkUnreachable for a path that
// answered that there is no way to the host or its network (a connect that
// failed, or a connection given up for it).

}  // namespace wirekit::sock
