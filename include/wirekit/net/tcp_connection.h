// TcpConnection: the client end of a TCP stream to a numeric IPv4 address
// (open), or to a host by name or IPv6 address (openHost).
//
// Calling order: startup, open or openHost, any number of sends, receives and
// waits, then cleanup (or close alone, which leaves the socket library
// started). The connection adds no framing: receive returns whatever one recv
// delivered, at most kReceiveLimit bytes, zero bytes included; receiveExactly
// and receiveUntil are the framed reads.
//
// Opening: every open connects to the first address that answers (for a
// name, the families taking turns over the whole answer, IPv6 first, and the
// first 16 addresses of that order tried; a next attempt after 250 ms), then
// leaves the socket non-blocking with TCP_NODELAY on. A connection that the
// system made to itself fails as sock::kConnectionRefused. An open first
// closes a socket still held, and closeReason() is none from its start.
//
// Names: openHost asks the system's resolver (its hosts file, name servers)
// for every text that may be a host name, "2b" or "1cafe" too; a text of
// nothing but numbers and dots ("127.1", "0x7f.0.0.1", "1.2.3") is refused as
// sock::kHostNotFound without asking. A lookup whose time ran out finishes in
// the background and frees itself; while 128 such lookups are still running,
// openHost by name fails at once with sock::kTimedOut (literals still
// connect), so that a name server that never answers cannot pile them up.
//
// Time: every timeoutMs is in milliseconds; negative means no limit and 0
// means only look at what is there. A call stopped by the time fails with
// lastError() sock::kTimedOut (the waits: lastError() 0) and leaves the
// connection open. Without a limit, only the system ends a connect to a peer
// that never answers (on Linux about two minutes).
//
// Failures: each call that does something sets lastError() to 0 on success or
// to the system's code (errno / WSAGetLastError, or a sock:: code from
// wirekit/net/socket_types.h), would-block included. A call made without a
// socket fails at once (false, 0, empty, npos or sock::kSocketError) and leaves
// lastError() as it was, so after the end it still says what ended the
// connection. An error that means the stream is gone (reset, aborted, broken
// pipe, dead peer, the host or its network unreachable or down) closes the
// connection with closeReason() lost; the peer's orderly end seen by a
// receive closes it with peerShutdown.
//
// Starts: a successful startup adds one start of the socket library to those
// the connection holds; a failed open and cleanup each give one back, never
// one the connection does not hold; open without a start held fails with
// sock::kNotStarted. So one connection cannot release the library under
// another's sockets, and a retry calls startup before each open.
//
// Threads: one thread may send (send, sendAll, waitWritable, shutdownSend)
// while another receives (receive, receiveExactly, receiveUntil, waitReadable,
// a StreamReader) on the same connection, and either may read lastError(),
// errorCode(), closeReason() and isOpen(), which tell the latest outcome of
// either. A stream that one of them finds gone, or the peer's end that the
// receiving one reads, closes the connection for both: the other's call under
// way returns at once, failed. Everything else, close, cleanup, the opens and
// moves included, needs the connection to itself. receive() keeps a spare
// buffer per thread, never per connection. Connections on many threads may
// look names up at once, and so may a child of fork.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "wirekit/net/errors.h"
#include "wirekit/net/export.h"
#include "wirekit/net/socket_types.h"

namespace wirekit {

class WIREKIT_NET_EXPORT TcpConnection {
 public:
  static constexpr std::uint16_t kSocketVersion = 0x0202;  // 2.2
  // The most bytes one receive takes.
  static constexpr std::size_t kReceiveLimit = 131'072;

  // Why the connection holds no socket.
  enum class CloseReason {
    none,          // open, never opened, or since an open began
    local,         // close, cleanup, closeGracefully or a new open closed it
    peerShutdown,  // receive (or closeGracefully, before its own end) saw the peer's orderly end
    lost,          // an error meant the stream was gone (reset, dead or unreachable peer, ...)
  };

  TcpConnection() = default;
  // Closes a socket still held; the starts are the caller's to give back.
  ~TcpConnection();
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;
  // Moves the socket, the starts held and the state; the moved-from connection
  // is as if new. Assigning first closes the socket and gives back the starts
  // of the connection assigned to.
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;

  // Starts the socket library for version 2.2 into wsaData: 0, or its error.
  [[nodiscard]] int startup();
  // Connects to the strict dotted-decimal IPv4 address text and port, waiting
  // without limit. Any other text fails with sock::kInvalidArgument.
  [[nodiscard]] bool open(const char* addressText, std::uint16_t port);
  // The same within timeoutMs.
  [[nodiscard]] bool open(const char* addressText, std::uint16_t port, int timeoutMs);
  // Connects to host (a name, an IPv4 text as open takes it, or an IPv6
  // literal, also in brackets) within timeoutMs, the name lookup included.
  // A name that does not resolve, or no host name at all ("127.1"), fails
  // with sock::kHostNotFound; else the error of the last attempt.
  [[nodiscard]] bool openHost(std::string_view host, std::uint16_t port, int timeoutMs);
  // The peer's and our own address, "127.0.0.1:5555" or "[::1]:5555".
  [[nodiscard]] std::string peerName() const;
  [[nodiscard]] std::string localName() const;
  // Turns TCP_NODELAY on (as open leaves it) or off.
  [[nodiscard]] bool setNoDelay(bool on);
  // Sends data in one send call: the count it accepted, or sock::kSocketError.
  // A full send buffer leaves the connection open with wouldBlock() true.
  [[nodiscard]] int send(std::string_view data);
  // Sends all of data, waiting for room, within timeoutMs: the count accepted,
  // data.size() on success. Stopped by the time, wouldBlock() is true.
  [[nodiscard]] std::size_t sendAll(std::string_view data, int timeoutMs);
  // Receives in one recv call: what it delivered, or empty (nothing pending,
  // an error, the end). A large result comes in the string recv wrote into,
  // whose capacity may be kReceiveLimit; a small one in a string of its size.
  [[nodiscard]] std::string receive();
  // The same recv, appended to into: the count appended. With room for
  // kReceiveLimit more bytes in into, recv writes there and into is not grown;
  // otherwise exactly what came is appended.
  std::size_t receive(std::string& into);
  // Waits within timeoutMs until receive would report something (bytes, the
  // end, an error), or until send would accept a byte or fail at once.
  [[nodiscard]] bool waitReadable(int timeoutMs);
  [[nodiscard]] bool waitWritable(int timeoutMs);
  // Shuts the socket down both ways and closes it. Unread bytes from the peer
  // make the system reset the connection and drop what it had not sent yet.
  void close();
  // Closes without losing what send accepted: drops what the peer sends, ends
  // our side and waits within timeoutMs for the peer's end. True only if that
  // end answered ours; false with closeReason() peerShutdown if it came first.
  [[nodiscard]] bool closeGracefully(int timeoutMs);
  // Ends the connection within about timeoutMs (under 1 s counts as 1 s; at
  // most 1 s more, and the system timers' slack) once the peer stops
  // answering, idle or with bytes in flight: lost, sock::kTimedOut, or the
  // code of a path that answered unreachable (sock::kHostUnreachable, ...).
  // 0 or negative turns it off. All or nothing where the system refuses.
  [[nodiscard]] bool setDeadPeerTimeout(int timeoutMs);
  // Ends our sending side; receiving goes on. A later send fails with the
  // system's code for it (EPIPE / WSAESHUTDOWN) and leaves the connection open.
  [[nodiscard]] bool shutdownSend();
  // The framed reads take nothing past their frame from the socket, for a caller
  // that hands the socket on after it; a StreamReader (stream_reader.h) reads a
  // stream to its end in fewer receives.
  //
  // Appends exactly count bytes to into within timeoutMs, taking nothing past
  // them: the count appended, fewer when the end, an error or the time came
  // first. What came stays in into.
  [[nodiscard]] std::size_t receiveExactly(std::string& into, std::size_t count, int timeoutMs);
  // Receives into into until delimiter is in it, within timeoutMs and at most
  // maxBytes appended (else sock::kMessageTooLong): the offset just past its
  // first occurrence, or npos. Bytes after it stay in into; a delimiter
  // already there is found without a socket; an empty one is kInvalidArgument.
  [[nodiscard]] std::size_t receiveUntil(std::string& into, std::string_view delimiter,
                                         std::size_t maxBytes, int timeoutMs);

  // Closes, then gives back one start held: the release's result, 0 with none.
  int cleanup();
  // Whether the connection holds a socket.
  [[nodiscard]] bool isOpen() const noexcept { return socketHandle.load() != sock::kInvalidSocket; }
  // Why the connection last ended (none while open or since an open began).
  [[nodiscard]] CloseReason closeReason() const noexcept { return reason; }
  // The outcome of the most recent call that did something (see the top).
  [[nodiscard]] int lastError() const noexcept { return error; }
  // lastError() as a std::error_code in socketCategory(), with its message and std::errc.
  [[nodiscard]] std::error_code errorCode() const noexcept {
    return {lastError(), socketCategory()};
  }
  // Whether lastError() is the system's would-block.
  [[nodiscard]] bool wouldBlock() const noexcept;

  sock::StartupRecord wsaData{};
  // Atomic for the two threads of the rule above; it reads and assigns as a handle does.
  std::atomic<sock::SocketHandle> socketHandle{sock::kInvalidSocket};
  // The peer: AF_INET, port and address in network byte order; all zero after
  // openHost to a peer that is not IPv4.
  sockaddr_in address{};

 private:
  // accept hands a client's socket over into a connection.
  friend class TcpListener;
  // The reader receives into its own buffer with the connection's one-recv step.
  friend class StreamReader;

  // A call's hold on the socket, for as long as it uses it: a socket that the other
  // thread's call closed meanwhile is only shut down, and closed when the last hold ends.
  class Use {
   public:
    explicit Use(const TcpConnection& connection);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    explicit operator bool() const noexcept { return handle != sock::kInvalidSocket; }

    const TcpConnection& owner;
    const sock::SocketHandle handle;  // kInvalidSocket when there was none
  };

  // Closes, resets the state and checks for a start held.
  bool beginOpen();
  // Takes the dialled socket, or records the failure and gives back a start.
  bool finishOpen(int result, sock::SocketHandle connected);
  // Gives back one start held: the release's result, 0 without one.
  int releaseStart();
  // Records the error of the call that just failed and returns it.
  int noteError();
  // Records result (kSocketError or not) as the outcome; whether it succeeded.
  bool succeeded(int result);
  // After the error failure: closes as lost if the stream is gone, else as otherwise.
  // Each call decides by its own failure, never by lastError(), which the other
  // thread's calls may have set since.
  void endIfGone(int failure, CloseReason otherwise = CloseReason::none);
  // After a recv of 0 on handle: closes as orderly, or as lost for a reset seen so.
  void endOfStream(sock::SocketHandle handle, CloseReason orderly);
  // Closes the socket as close does and records why.
  void closeFor(CloseReason why);
  // Records the result of a wait; whether it found the socket ready.
  bool waitFor(int ready);
  // kReceiveLimit bytes of the thread's spare string to write into.
  static char* spareRoom();
  // One recv into buffer, with receive's closing rules: the count, 0 else;
  // failure is its own error (0 when bytes came or the stream ended).
  std::size_t receiveInto(char* buffer, std::size_t capacity, int& failure);
  // One recv of at most most bytes onto the end of into: the count appended.
  std::size_t receiveAtMost(std::string& into, std::size_t most, int& failure);
  // send, with its own error in failure.
  int sendOnce(std::string_view data, int& failure);
  // After a receive that brought nothing (failure: its error): waits up to waitMs for
  // more; whether another receive is worth it (else the end, an error, the time).
  bool awaitMore(int failure, int waitMs);

  // A value that either thread may write and read: each access is atomic, and ordered
  // only with itself, which is all that a latest outcome needs (and a plain store costs).
  template <typename T>
  class Shared {
   public:
    explicit Shared(T initial) noexcept : value(initial) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() = default;
    Shared& operator=(T next) noexcept {
      value.store(next, std::memory_order_relaxed);
      return *this;
    }
    // NOLINTNEXTLINE(google-explicit-constructor,hicpp-explicit-conversions): reads as a T
    operator T() const noexcept { return value.load(std::memory_order_relaxed); }
    T exchange(T next) noexcept { return value.exchange(next, std::memory_order_relaxed); }

   private:
    std::atomic<T> value;
  };

  Shared<CloseReason> reason{CloseReason::none};
  Shared<int> error{0};
  int startsHeld = 0;
  // shutdownSend was called: a send failing for it leaves the connection open.
  Shared<bool> sendShutDown{false};
  // The holds under way, and the socket that waits for the last of them to be closed.
  mutable std::atomic<int> users{0};
  mutable std::atomic<sock::SocketHandle> doomed{sock::kInvalidSocket};
};

// "none", "local", "peerShutdown" or "lost", for logs.
[[nodiscard]] WIREKIT_NET_EXPORT std::string_view toString(
    TcpConnection::CloseReason reason) noexcept;

}  // namespace wirekit
