// TcpConnection: the client end of a TCP stream to a numeric IPv4 address.
//
// Calling order: startup, open, any number of send and receive, then cleanup
// (or close alone, which leaves the socket library started). The connection
// adds no framing: receive returns whatever one recv delivered, at most
// kReceiveLimit bytes, zero bytes included. After open the socket is
// non-blocking, so receive never waits and send may accept fewer bytes than
// offered; neither retries. waitReadable, waitWritable and sendAll are the
// waiting around them, closeReason and lastError say why a call came back
// empty or the connection ended, and closeGracefully closes without losing
// what send accepted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "net/socket_layer.h"

namespace wirekit {

class TcpConnection {
 public:
  static constexpr std::uint16_t kSocketVersion = 0x0202;  // 2.2
  static constexpr std::size_t kReceiveLimit = 131'072;

  // Why the connection holds no socket.
  enum class CloseReason {
    none,          // open, or never opened
    local,         // close, cleanup, closeGracefully or a new open closed it
    peerShutdown,  // receive saw the peer's orderly shutdown
    lost,          // an error meant the stream was gone (reset, aborted, broken pipe)
  };

  TcpConnection();
  // Closes a socket that is still held; the socket library is left as it is,
  // since startup and cleanup are the caller's pair.
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  // Starts the socket library for version 2.2 into wsaData; 0 or its error.
  int startup();
  // Connects (blocking) to the IPv4 address text and port, then makes the
  // socket non-blocking. A socket still held from an earlier open is closed
  // first. On any failure, an address text that is not strict dotted-decimal
  // IPv4 of a destination included, the new socket is closed, the socket
  // library released (call startup before trying again) and the result is
  // false. A socket that the system connected to itself (its own address and
  // port as the peer's, which loopback allows when nothing listens on a port
  // the system also hands out to clients) fails as connection refused.
  bool open(const char* addressText, std::uint16_t port);
  // The same, but the connect gives up after timeoutMs (negative: no limit);
  // lastError() is then sock::kTimedOut.
  bool open(const char* addressText, std::uint16_t port, int timeoutMs);
  // One send call with all of data; the count it accepted, or
  // sock::kSocketError (also while no socket is held). An error that means the
  // stream is gone closes the connection (closeReason() lost); a full send
  // buffer leaves it open with wouldBlock() true.
  int send(std::string_view data);
  // send and waitWritable in turn until all of data is accepted, the
  // connection fails, or timeoutMs (negative: no limit) has passed; the number
  // of bytes accepted, data.size() on success.
  std::size_t sendAll(std::string_view data, int timeoutMs);
  // One recv call; the bytes it delivered, or empty when nothing was pending,
  // on error and without a socket. The peer's orderly shutdown (closeReason()
  // peerShutdown), and errors that mean the stream is gone (lost), close the
  // connection; other errors leave it as it was.
  std::string receive();
  // Wait up to timeoutMs (negative: without limit, 0: only look) until receive
  // would return bytes or report the end, or until send would accept a byte or
  // fail at once. False when the time passed first, when the wait itself
  // failed (lastError() has why), and at once without a socket.
  bool waitReadable(int timeoutMs);
  bool waitWritable(int timeoutMs);
  // Shuts the socket down both ways and closes it; nothing without a socket.
  // Bytes from the peer that are still unread make the system reset the
  // connection and drop what it had not sent yet: closeGracefully keeps them.
  void close();
  // Shuts the sending side, reads and discards until the peer's orderly
  // shutdown or timeoutMs (negative: no limit), then closes. True only if the
  // peer's shutdown came in time, so that every byte send accepted reached it;
  // false at once without a socket.
  bool closeGracefully(int timeoutMs);
  // close, then releases the socket library; the release's result.
  int cleanup();
  // True while the connection holds a socket.
  [[nodiscard]] bool isOpen() const noexcept { return socketHandle != sock::kInvalidSocket; }
  [[nodiscard]] CloseReason closeReason() const noexcept { return reason; }
  // The system's code (errno / WSAGetLastError) for the last call of this
  // connection that failed, would-block included; 0 if none has since open
  // began. Taken as the call fails, so that closing afterwards never changes it.
  [[nodiscard]] int lastError() const noexcept { return error; }
  [[nodiscard]] bool wouldBlock() const noexcept { return sock::isWouldBlock(error); }

  sock::StartupRecord wsaData{};
  sock::SocketHandle socketHandle = sock::kInvalidSocket;
  // The peer: AF_INET, port and address in network byte order.
  sockaddr_in address{};

 private:
  // The shared part of both opens; timeoutMs is ignored when blocking.
  bool connectSocket(const char* addressText, std::uint16_t port, bool blocking, int timeoutMs);
  // Records the error of the call that just failed and returns it.
  int noteError();
  // Closes the socket as close does and records why.
  void closeFor(CloseReason why);
  // Closes a socket that open could not finish, and releases the library.
  void abandonOpen();
  // waitReadable / waitWritable.
  bool waitFor(bool writable, int timeoutMs);

  // Allocated once and never cleared: receive copies out only what recv wrote.
  std::unique_ptr<char[]> receiveBuffer;
  CloseReason reason = CloseReason::none;
  int error = 0;
};

}  // namespace wirekit
