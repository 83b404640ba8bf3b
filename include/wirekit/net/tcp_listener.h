// TcpListener: the server end that hands each client over as a TcpConnection.
//
// Calling order: startup, listen, any number of accept, then cleanup (or close alone, which
// leaves the socket library started). Starts are counted as TcpConnection counts them: a
// successful startup adds one, cleanup gives one back, and listen without a start held
// fails with sock::kNotStarted; a failed listen keeps its start. The TcpConnection that
// accept fills needs a start of its own (its startup), since it may outlive the listener.
//
// The listening socket is not inherited by child processes and is exclusive to its port:
// on POSIX a port whose old connections still wait in TIME_WAIT is taken again at once
// (SO_REUSEADDR), on Windows no other socket may bind it (SO_EXCLUSIVEADDRUSE); on both, a
// second listener on a port that one listens on fails with address_in_use.
//
// After a call that did something, lastError() is 0 or its error, and errorCode() the same
// as a std::error_code; calls without a socket return at once and leave both alone. One
// thread uses a listener at a time.
#pragma once

#include <cstdint>
#include <string_view>
#include <system_error>

#include "wirekit/net/errors.h"
#include "wirekit/net/export.h"
#include "wirekit/net/socket_types.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

class WIREKIT_NET_EXPORT TcpListener {
 public:
  TcpListener() = default;
  // Closes a socket that is still held; the starts are left alone, as for TcpConnection.
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;
  // The socket, the starts held and the state move along; the moved-from listener holds
  // none of them. Assigning onto a listener closes its socket and gives back its starts.
  TcpListener(TcpListener&& other) noexcept;
  TcpListener& operator=(TcpListener&& other) noexcept;

  [[nodiscard]] int startup();  // as TcpConnection::startup, with the same start counting
  // "" for every local address (IPv6 and IPv4 both, where the system has IPv6), else a numeric
  // IPv4 or IPv6 literal; port 0 lets the system choose.
  // A socket still held is closed first. "0.0.0.0" is every IPv4 address, "::" (also
  // "[::]") every IPv6 one only; a name is kInvalidArgument.
  [[nodiscard]] bool listen(std::string_view host, std::uint16_t port, int backlog);
  [[nodiscard]] std::uint16_t port() const noexcept;  // the bound port; 0 without a socket
  // Waits up to timeoutMs for a client; into (which must hold a start) becomes an open
  // connection: non-blocking, TCP_NODELAY, peerName() set, closeReason() none.
  // A socket into still holds is closed first. False with kTimedOut when no client came in
  // time (negative: no limit, 0: only look), kNotStarted when into holds no start, else the
  // system's code; a client that reset before it was taken is passed over, not reported.
  [[nodiscard]] bool accept(TcpConnection& into, int timeoutMs);
  // Closes the listening socket; connections it handed over stay open.
  void close();
  // close, then gives back one start held: the release's result, 0 with none held.
  int cleanup();
  [[nodiscard]] bool isOpen() const noexcept { return handle != sock::kInvalidSocket; }
  [[nodiscard]] int lastError() const noexcept { return error; }
  [[nodiscard]] std::error_code errorCode() const noexcept { return {error, socketCategory()}; }

 private:
  int releaseStart();

  sock::StartupRecord wsaData{};
  sock::SocketHandle handle = sock::kInvalidSocket;
  std::uint16_t boundPort = 0;
  int error = 0;
  int startsHeld = 0;
};

}  // namespace wirekit
