// Error texts and conditions over Winsock: FormatMessageW's English text in UTF-8, and the
// std::errc that each Winsock code stands for.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <system_error>

#include "net/socket_errors.h"
#include "net/socket_layer.h"

namespace wirekit::sock {
namespace {

// Turns a Winsock or system error code into a line of text and into a portable errno value. Both
// answers can draw on one constant table, searched by meaningOf: genericErrno takes its condition
// from there alone, while systemErrorText asks the system first and falls back to the table's
// text. No state is changed between calls, so they may come in any order.
struct Meaning {
  int code;
  // The value-initialised std::errc{} is 0 and marks a code that has a text but no portable
  // condition.
  std::errc condition;
  // For a system without the message (Wine has few of Winsock's).
  const char* text;
};

// Several codes may share a condition, as WSAEHOSTDOWN and WSAEHOSTUNREACH do, so a condition
// cannot be turned back into its code. The texts are returned untrimmed, so each has to be one
// line without a final line break.
constexpr Meaning kMeanings[] = {
    {WSAEINTR, std::errc::interrupted, "A blocking call was interrupted."},
    {WSAEBADF, std::errc::bad_file_descriptor, "The file handle is not valid."},
    {WSAEACCES, std::errc::permission_denied, "Access to the socket was denied."},
    {WSAEFAULT, std::errc::bad_address, "A pointer argument is not valid."},
    {WSAEINVAL, std::errc::invalid_argument, "An argument is not valid."},
    {WSAEMFILE, std::errc::too_many_files_open, "Too many sockets are open."},
    {WSAEWOULDBLOCK, std::errc::operation_would_block,
     "The operation would block on a non-blocking socket."},
    {WSAEINPROGRESS, std::errc::operation_in_progress, "A blocking operation is in progress."},
    {WSAEALREADY, std::errc::connection_already_in_progress,
     "An operation is already in progress on the socket."},
    {WSAENOTSOCK, std::errc::not_a_socket, "The handle is not a socket."},
    {WSAEDESTADDRREQ, std::errc::destination_address_required,
     "A destination address is required."},
    {WSAEMSGSIZE, std::errc::message_size, "The message is too long."},
    {WSAEPROTOTYPE, std::errc::wrong_protocol_type, "The protocol does not fit the socket type."},
    {WSAENOPROTOOPT, std::errc::no_protocol_option, "The socket option is not known."},
    {WSAEPROTONOSUPPORT, std::errc::protocol_not_supported, "The protocol is not supported."},
    {WSAEOPNOTSUPP, std::errc::operation_not_supported, "The operation is not supported."},
    {WSAEAFNOSUPPORT, std::errc::address_family_not_supported,
     "The address family is not supported."},
    {WSAEADDRINUSE, std::errc::address_in_use, "The address is already in use."},
    {WSAEADDRNOTAVAIL, std::errc::address_not_available, "The address is not available."},
    {WSAENETDOWN, std::errc::network_down, "The network is down."},
    {WSAENETUNREACH, std::errc::network_unreachable, "The network is unreachable."},
    {WSAENETRESET, std::errc::network_reset, "The network dropped the connection."},
    {WSAECONNABORTED, std::errc::connection_aborted, "The connection was aborted."},
    {WSAECONNRESET, std::errc::connection_reset, "The connection was reset by the peer."},
    {WSAENOBUFS, std::errc::no_buffer_space, "No buffer space is available."},
    {WSAEISCONN, std::errc::already_connected, "The socket is already connected."},
    {WSAENOTCONN, std::errc::not_connected, "The socket is not connected."},
    // A send after our own shutdown: EPIPE on POSIX.
    {WSAESHUTDOWN, std::errc::broken_pipe, "The socket was shut down for sending."},
    {WSAETIMEDOUT, std::errc::timed_out, "The connection timed out."},
    {WSAECONNREFUSED, std::errc::connection_refused, "The connection was refused."},
    {WSAELOOP, std::errc::too_many_symbolic_link_levels, "Too many levels of names."},
    {WSAENAMETOOLONG, std::errc::filename_too_long, "The name is too long."},
    {WSAEHOSTDOWN, std::errc::host_unreachable, "The host is down."},
    {WSAEHOSTUNREACH, std::errc::host_unreachable, "The host is unreachable."},
    {WSASYSNOTREADY, std::errc{}, "The network subsystem is not ready."},
    {WSAVERNOTSUPPORTED, std::errc{}, "The socket library version asked for is not supported."},
    {WSAEPROCLIM, std::errc{}, "Too many processes use the socket library."},
    {WSATRY_AGAIN, std::errc::resource_unavailable_try_again,
     "The name server did not answer; try again."},
    {WSANO_RECOVERY, std::errc{}, "The name server failed for good."},
    {WSANO_DATA, std::errc{}, "The name has no address of the kind asked for."},
    {ERROR_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory, "Not enough memory."},
    {WSA_NOT_ENOUGH_MEMORY, std::errc::not_enough_memory, "Not enough memory."},
};

const Meaning* meaningOf(int code) {
  // Bound by reference, since the address handed out has to be that of the table's row; it stays
  // valid for the whole program and is never freed.
  for (const Meaning& meaning : kMeanings) {
    if (meaning.code == code) return &meaning;
  }
  return nullptr;
}

std::string toUtf8(const wchar_t* text, int length) {
  // The first call only measures. With an explicit length neither call counts or writes a
  // terminator, so the string gets exactly the text's bytes: "é!" is 2 wide characters and 3
  // bytes.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  // 0 reports a failed conversion, and also a length of 0, which the call refuses.
  if (size <= 0) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, utf8.data(), size, nullptr, nullptr);
  return utf8;
}

}  // namespace

std::string systemErrorText(int code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the pointer
  // argument, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1 as they are,
  // because no arguments are passed for them.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): how the buffer comes back
      reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::string utf8;
  if (length > 0 && text != nullptr) utf8 = toUtf8(text, static_cast<int>(length));
  // The buffer comes from the system's local heap, so LocalFree has to release it; utf8 holds its
  // own copy by now.
  if (text != nullptr) ::LocalFree(text);
  // The system ends its texts with a line break.
  while (!utf8.empty() && (utf8.back() == '\n' || utf8.back() == '\r' || utf8.back() == ' ')) {
    // One character goes per pass: "Refused. \r\n" loses the line feed, the carriage return and
    // the space, and keeps its full stop.
    utf8.pop_back();
  }
  // Tested after the trimming, so a missing message, a failed conversion and a blank text all
  // reach the table.
  if (utf8.empty()) {
    if (const Meaning* meaning = meaningOf(code)) utf8 = meaning->text;
  }
  return utf8;
}

int genericErrno(int code) {
  const Meaning* meaning = meaningOf(code);
  // std::errc enumerators have the values of the errno macros, so the cast is enough:
  // WSAECONNREFUSED becomes ECONNREFUSED. A code without a row and a row with std::errc{} both
  // give 0.
  return meaning != nullptr ? static_cast<int>(meaning->condition) : 0;
}

}  // namespace wirekit::sock
