// TcpConnection: the client end of a TCP stream to a numeric IPv4 address.
//
// Calling order: startup, open, any number of send and receive, then cleanup
// (or close alone, which leaves the socket library started). The connection
// adds no framing: receive returns whatever one recv delivered, at most
// kReceiveLimit bytes, zero bytes included. After open the socket is
// non-blocking, so receive never waits and send may accept fewer bytes than
// offered; neither retries.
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
  // IPv4 included, the new socket is closed, the socket library released
  // (call startup before trying again) and the result is false.
  bool open(const char* addressText, std::uint16_t port);
  // One send call with all of data; the count it accepted, or
  // sock::kSocketError (also while no socket is held).
  int send(std::string_view data);
  // One recv call; the bytes it delivered, or empty when nothing was pending,
  // on error and without a socket. The peer's orderly shutdown, and errors
  // that mean the stream is gone (reset, aborted, timed out, not connected),
  // close the connection; other errors leave it as it was.
  std::string receive();
  // Shuts the socket down both ways and closes it; nothing without a socket.
  void close();
  // close, then releases the socket library; the release's result.
  int cleanup();
  // True while the connection holds a socket.
  [[nodiscard]] bool isOpen() const noexcept { return socketHandle != sock::kInvalidSocket; }

  sock::StartupRecord wsaData{};
  sock::SocketHandle socketHandle = sock::kInvalidSocket;
  // The peer: AF_INET, port and address in network byte order.
  sockaddr_in address{};

 private:
  // Allocated once and never cleared: receive copies out only what recv wrote.
  std::unique_ptr<char[]> receiveBuffer;
};

}  // namespace wirekit
