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
//
// Each connection counts the starts of the socket library that it holds: a
// successful startup adds one, a failed open and cleanup each give back one
// that the connection holds and never one it does not, and open without a
// start held fails (sock::kNotStarted) on every platform. So one connection's
// failures cannot release the library under another's sockets, and a retry
// loop calls startup before each open everywhere, as Winsock needs.
//
// open sets TCP_NODELAY: each send goes out at once instead of waiting for
// the peer to acknowledge the previous one (a header and a body sent apart
// would otherwise wait for the peer's delayed acknowledgement, some 40 ms).
// setNoDelay(false) brings the coalescing back.
#pragma once

#include <cstddef>
#include <cstdint>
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
    none,          // open, never opened, or since an open began
    local,         // close, cleanup, closeGracefully or a new open closed it
    peerShutdown,  // receive (or closeGracefully, before its own end) saw the peer's orderly end
    lost,          // an error meant the stream was gone (reset, aborted, broken pipe)
  };

  TcpConnection() = default;
  // Closes a socket that is still held; the socket library is left as it is,
  // since startup and cleanup are the caller's pair.
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  // The socket, the starts held and the state move along; the moved-from
  // connection holds no socket and no start, as if newly made. Assigning onto
  // a connection closes its socket and gives back the starts it held, which
  // nothing could give back afterwards.
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;

  // Starts the socket library for version 2.2 into wsaData; 0 or its error.
  // Success adds a start to those the connection holds.
  int startup();
  // Connects (blocking) to the IPv4 address text and port, then makes the
  // socket non-blocking. A socket still held from an earlier open is closed
  // first, and closeReason() is none from here on. Without a start held the
  // result is false with sock::kNotStarted, and nothing else is done. On any
  // other failure, an address text that is not strict dotted-decimal IPv4 of
  // a destination included, the new socket is closed, one start the
  // connection holds is given back to the library (call startup before
  // trying again) and the result is false. A socket that the system
  // connected to itself (its own address and port as the peer's, which
  // loopback allows when nothing listens on a port the system also hands out
  // to clients) fails as connection refused. A signal that interrupts the
  // connect does not end it: the connect goes on in the system and open waits
  // for its end.
  bool open(const char* addressText, std::uint16_t port);
  // The same, but the connect gives up after timeoutMs (negative: no limit);
  // lastError() is then sock::kTimedOut.
  bool open(const char* addressText, std::uint16_t port, int timeoutMs);
  // TCP_NODELAY on (the default after open) or off; false, with lastError(),
  // if the system refused, and at once without a socket.
  bool setNoDelay(bool on);
  // One send call with all of data; the count it accepted, or
  // sock::kSocketError (also while no socket is held). An error that means the
  // stream is gone closes the connection (closeReason() lost); a full send
  // buffer leaves it open with wouldBlock() true.
  int send(std::string_view data);
  // send and waitWritable in turn until all of data is accepted, the
  // connection fails, or timeoutMs (negative: no limit) has passed; the number
  // of bytes accepted, data.size() on success. Stopped by the time, it leaves
  // wouldBlock() true: the send buffer was still full.
  std::size_t sendAll(std::string_view data, int timeoutMs);
  // One recv call; the bytes it delivered, or empty when nothing was pending,
  // on error and without a socket. A large result comes in the string that
  // recv wrote into, whose capacity may be up to kReceiveLimit; a small one in
  // a string of about its own size. The peer's orderly shutdown (closeReason()
  // peerShutdown), and errors that mean the stream is gone (lost), close the
  // connection; other errors leave it as it was.
  std::string receive();
  // The same recv, into the end of into: appends what it delivered (at most
  // kReceiveLimit bytes) and returns the count, 0 in every case where the
  // other receive returns empty, with the same closing rules. Bytes already in
  // into stay as they were. When into has room for kReceiveLimit more bytes
  // (capacity() - size()), the bytes go straight from the system into it and
  // it is not grown; otherwise exactly what came is appended, so a small reply
  // never leaves into holding room for kReceiveLimit. A client that frames a
  // stream and keeps one buffer of that room receives without a copy.
  std::size_t receive(std::string& into);
  // Wait up to timeoutMs (negative: without limit, 0: only look) until receive
  // would return bytes or report the end, or until send would accept a byte or
  // fail at once. False when the time passed first (lastError() 0), when the
  // wait itself failed (lastError() has why), and at once without a socket.
  bool waitReadable(int timeoutMs);
  bool waitWritable(int timeoutMs);
  // Shuts the socket down both ways and closes it; nothing without a socket.
  // Bytes from the peer that are still unread make the system reset the
  // connection and drop what it had not sent yet: closeGracefully keeps them.
  void close();
  // Reads and drops what the peer sent, shuts our sending side, reads and
  // drops on until the peer's orderly end or timeoutMs (negative: no limit),
  // then closes. True only if the peer's orderly end came after our own
  // shutdown, within the time. That proves that the peer's system took every
  // byte that send accepted (they come before our end in the stream, and the
  // peer ended in order after reading our end); TCP cannot prove that the
  // peer's program read them. False, closeReason() peerShutdown, when the
  // peer's end was already there before ours: the peer stopped without
  // waiting for us, and may have dropped what we sent. (An end that arrives in
  // the instant between that look and our shutdown cannot be told from one
  // that answers ours.) False with kTimedOut when the time ran out, with the
  // error (closeReason() lost) after a reset; false at once without a socket.
  bool closeGracefully(int timeoutMs);
  // close, then gives back one start that the connection holds: the release's
  // result, or 0 when the connection holds none (nothing is released then).
  int cleanup();
  // True while the connection holds a socket.
  [[nodiscard]] bool isOpen() const noexcept { return socketHandle != sock::kInvalidSocket; }
  [[nodiscard]] CloseReason closeReason() const noexcept { return reason; }
  // The outcome of the connection's most recent call that did something: 0
  // when it succeeded, else the system's code (errno / WSAGetLastError, or
  // the start-up's result), would-block included. Taken as the call fails, so
  // that closing afterwards never changes it. A call that finds no socket to
  // work on leaves it as it was, so after the end it still says what ended
  // the connection.
  [[nodiscard]] int lastError() const noexcept { return error; }
  [[nodiscard]] bool wouldBlock() const noexcept { return sock::isWouldBlock(error); }

  sock::StartupRecord wsaData{};
  sock::SocketHandle socketHandle = sock::kInvalidSocket;
  // The peer: AF_INET, port and address in network byte order.
  sockaddr_in address{};

 private:
  // The shared part of both opens; timeoutMs is ignored when blocking.
  bool connectSocket(const char* addressText, std::uint16_t port, bool blocking, int timeoutMs);
  // Waits for a connect under way to end: 0 when it connected, else its error.
  int finishConnect(int timeoutMs);
  // The recv of both receives, into buffer: the count, or 0 after it closed
  // the connection or on error.
  std::size_t receiveInto(char* buffer);
  // Records the error of the call that just failed and returns it.
  int noteError();
  // Closes the socket as close does and records why.
  void closeFor(CloseReason why);
  // Closes a socket that open could not finish, and gives back a start.
  void abandonOpen();
  // Gives back one start held; the release's result, 0 without one.
  int releaseStart();
  // waitReadable / waitWritable.
  bool waitFor(bool writable, int timeoutMs);

  CloseReason reason = CloseReason::none;
  int error = 0;
  int startsHeld = 0;
};

}  // namespace wirekit
