// TcpConnection: the client end of a TCP stream to a numeric IPv4 address,
// or to a host by name or IPv6 address (openHost).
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
//
// Threads: one thread may send (send, sendAll, waitWritable, shutdownSend) while another
// receives (receive, receiveExactly, receiveUntil, waitReadable, a StreamReader) on the
// same connection, and either may read lastError(), errorCode(), closeReason() and
// isOpen(), which tell the latest outcome of either. A stream that one of them finds gone,
// or the peer's end that the receiving one reads, closes the connection for both: the
// other's call under way returns at once, failed. Everything else, close, cleanup, the
// opens and moves included, needs the connection to itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "net/errors.h"
#include "net/export.h"
#include "net/socket_layer.h"

namespace wirekit {

class WIREKIT_NET_EXPORT TcpConnection {
 public:
  static constexpr std::uint16_t kSocketVersion = 0x0202;  // 2.2
  static constexpr std::size_t kReceiveLimit = 131'072;

  // Why the connection holds no socket.
  enum class CloseReason {
    none,          // open, never opened, or since an open began
    local,         // close, cleanup, closeGracefully or a new open closed it
    peerShutdown,  // receive (or closeGracefully, before its own end) saw the peer's orderly end
    lost,          // an error meant the stream was gone (reset, aborted, broken pipe, dead peer)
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
  [[nodiscard]] int startup();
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
  // for its end. Nothing but the system limits that wait when the peer never
  // answers: on Linux net.ipv4.tcp_syn_retries (6 by default) retransmits of
  // the SYN, about 2 min 10 s (133.5 s measured); use a timeout when that is
  // too long.
  [[nodiscard]] bool open(const char* addressText, std::uint16_t port);
  // The same, but the connect gives up after timeoutMs (negative: no limit);
  // lastError() is then sock::kTimedOut.
  [[nodiscard]] bool open(const char* addressText, std::uint16_t port, int timeoutMs);

  // Reaching a host by name or over IPv6. host is a name, an IPv4 text as
  // open takes it, or an IPv6 literal ("::1", also "[::1]"; no zone). Names
  // go to the system's resolver (any family, TCP); literals never do. The
  // addresses are tried as RFC 8305 tries them: IPv6 first, the families
  // taking turns, each attempt started when the one before failed or 250 ms
  // passed without an answer; the first to connect wins and the others are
  // closed. timeoutMs (negative: no limit) bounds all of it, the resolver
  // included. False with sock::kHostNotFound for a name that does not
  // resolve (or a text that is no host name, like "127.1"), sock::kTimedOut
  // when the time ran out (resolving, or with attempts pending), else the
  // error of the last attempt. Everything else as open with a timeout: the
  // starts, closeReason(), lastError(), TCP_NODELAY, non-blocking, and a
  // connection to itself refused. address holds an IPv4 peer, and is all
  // zero for an IPv6 one. The resolver is waited for with the limit on both
  // platforms (getaddrinfo_a on Linux, GetAddrInfoExW asynchronous on
  // Windows, also under Wine); a lookup that outlives it is cancelled where
  // the system can, else finishes in the background and frees itself.
  [[nodiscard]] bool openHost(std::string_view host, std::uint16_t port, int timeoutMs);
  // The peer's and our own address and port, "127.0.0.1:5555" or
  // "[::1]:5555"; empty without a socket.
  [[nodiscard]] std::string peerName() const;
  [[nodiscard]] std::string localName() const;
  // TCP_NODELAY on (the default after open) or off; false, with lastError(),
  // if the system refused, and at once without a socket.
  [[nodiscard]] bool setNoDelay(bool on);
  // One send call with all of data; the count it accepted, or
  // sock::kSocketError (also while no socket is held). An error that means the
  // stream is gone closes the connection (closeReason() lost); a full send
  // buffer leaves it open with wouldBlock() true.
  [[nodiscard]] int send(std::string_view data);
  // send and waitWritable in turn until all of data is accepted, the
  // connection fails, or timeoutMs (negative: no limit) has passed; the number
  // of bytes accepted, data.size() on success. Stopped by the time, it leaves
  // wouldBlock() true: the send buffer was still full.
  [[nodiscard]] std::size_t sendAll(std::string_view data, int timeoutMs);
  // One recv call; the bytes it delivered, or empty when nothing was pending,
  // on error and without a socket. A large result comes in the string that
  // recv wrote into, whose capacity may be up to kReceiveLimit; a small one in
  // a string of about its own size. The peer's orderly shutdown (closeReason()
  // peerShutdown), and errors that mean the stream is gone (lost), close the
  // connection; other errors leave it as it was.
  [[nodiscard]] std::string receive();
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
  [[nodiscard]] bool waitReadable(int timeoutMs);
  [[nodiscard]] bool waitWritable(int timeoutMs);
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
  [[nodiscard]] bool closeGracefully(int timeoutMs);
  // Dead peers, half-close and framed reads.
  //
  // From now on a peer that stops answering, whether the connection is idle
  // (keepalive probes go unanswered) or has bytes in flight (they go
  // unacknowledged), ends the connection within about timeoutMs (at most
  // timeoutMs + 1 s): a waitReadable under way wakes and receive closes the
  // connection, closeReason() lost, lastError() sock::kTimedOut. 0 or
  // negative turns it off again (the system's defaults). All or nothing:
  // where the system refuses any part, nothing of it stays on and the result
  // is false with the refusal's code. False at once without a socket.
  [[nodiscard]] bool setDeadPeerTimeout(int timeoutMs);
  // Ends our sending side (the peer sees an orderly end after every byte that
  // send accepted) and keeps receiving. A send or sendAll after it fails with
  // the system's code for that (EPIPE / WSAESHUTDOWN) and leaves the
  // connection open, so the reply can still be read. False, with lastError(),
  // if the system refused (a connection found gone is closed, lost), and at
  // once without a socket.
  [[nodiscard]] bool shutdownSend();
  // The framed reads that take nothing past their frame from the socket: for a caller
  // that hands the socket on after it. A StreamReader (stream_reader.h) reads a stream
  // to its end in fewer receives.
  //
  // Appends exactly count bytes to into, taking nothing beyond them from the
  // stream, and returns the count appended: fewer only when the end, an error
  // or the time came first (closeReason() and lastError() say which). After
  // the time the connection stays open, what came stays in into and
  // lastError() is sock::kTimedOut. timeoutMs 0 only takes what is there;
  // negative has no limit.
  [[nodiscard]] std::size_t receiveExactly(std::string& into, std::size_t count, int timeoutMs);
  // Looks for delimiter in all of into and receives, appending, only while it
  // is not there: the offset just past its first occurrence, or
  // std::string::npos when the end, an error (as for receiveExactly), the time
  // (lastError() sock::kTimedOut) or maxBytes appended in this call (never
  // more; lastError() sock::kMessageTooLong, the connection stays open) came
  // first. Bytes after the delimiter stay in into for the next call. An empty
  // delimiter is npos at once (lastError() sock::kInvalidArgument). A
  // delimiter already in into is found without a socket too.
  [[nodiscard]] std::size_t receiveUntil(std::string& into, std::string_view delimiter,
                                         std::size_t maxBytes, int timeoutMs);

  // close, then gives back one start that the connection holds: the release's
  // result, or 0 when the connection holds none (nothing is released then).
  int cleanup();
  // True while the connection holds a socket.
  [[nodiscard]] bool isOpen() const noexcept { return socketHandle.load() != sock::kInvalidSocket; }
  [[nodiscard]] CloseReason closeReason() const noexcept { return reason; }
  // The outcome of the connection's most recent call that did something: 0
  // when it succeeded, else the system's code (errno / WSAGetLastError, or
  // the start-up's result), would-block included. Taken as the call fails, so
  // that closing afterwards never changes it. A call that finds no socket to
  // work on leaves it as it was, so after the end it still says what ended
  // the connection.
  [[nodiscard]] int lastError() const noexcept { return error; }
  // lastError() as a std::error_code in socketCategory(), with its message and std::errc.
  [[nodiscard]] std::error_code errorCode() const noexcept {
    return {lastError(), socketCategory()};
  }
  [[nodiscard]] bool wouldBlock() const noexcept;

  sock::StartupRecord wsaData{};
  // Atomic for the two threads of the rule above; it reads and assigns as a handle does.
  std::atomic<sock::SocketHandle> socketHandle{sock::kInvalidSocket};
  // The peer: AF_INET, port and address in network byte order. After
  // openHost, all zero unless the peer is IPv4.
  sockaddr_in address{};

 private:
  // accept hands a client's socket over into a connection.
  friend class TcpListener;
  // The reader receives into its own buffer with the connection's one-recv step.
  friend class StreamReader;

  // The shared part of both opens; timeoutMs is ignored when blocking.
  bool connectSocket(const char* addressText, std::uint16_t port, bool blocking, int timeoutMs);
  // Waits for a connect under way to end: 0 when it connected, else its error.
  int finishConnect(int timeoutMs);
  // One recv of at most capacity bytes into buffer: the count, or 0 after it
  // closed the connection or on error. failure is this call's own error (0 when
  // bytes came or the stream ended), which the other thread's calls cannot change.
  std::size_t receiveInto(char* buffer, std::size_t capacity, int& failure);
  // send, with its own error in failure as receiveInto has it.
  int sendOnce(std::string_view data, int& failure);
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
  // One recv of at most most bytes onto the end of into, with receive's
  // closing rules: the count appended, 0 when nothing came.
  std::size_t receiveAtMost(std::string& into, std::size_t most, int& failure);
  // After a receive that brought nothing: waits up to waitMs (what is left of
  // the caller's time, -1 without limit) for more; true if another receive is
  // worth it. False when the connection closed or failed, or the time ran
  // out (lastError() sock::kTimedOut).
  bool awaitMore(int failure, int waitMs);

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
