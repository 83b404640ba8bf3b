// TcpConnection: the ends of a connection: close, the graceful close, our
// own end of sending, and how a connection that ended records why.
#include "net/deadline.h"
#include "net/socket_layer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

void TcpConnection::close() {
  if (!isOpen()) return;
  closeFor(CloseReason::local);
  error = 0;
}

void TcpConnection::closeFor(CloseReason why) {
  sock::shutdownBoth(socketHandle);
  sock::closeSocket(socketHandle);
  socketHandle = sock::kInvalidSocket;
  reason = why;
  sendShutDown = false;
}

void TcpConnection::endIfGone(CloseReason otherwise) {
  if (sock::isConnectionGone(error)) {
    closeFor(CloseReason::lost);
  } else if (otherwise != CloseReason::none) {
    closeFor(otherwise);
  }
}

void TcpConnection::endOfStream(CloseReason orderly) {
  error = sock::endOfStreamError(socketHandle);
  closeFor(error != 0 ? CloseReason::lost : orderly);
}

bool TcpConnection::shutdownSend() {
  if (!isOpen()) return false;
  if (!succeeded(sock::shutdownSending(socketHandle))) {
    endIfGone();
    return false;
  }
  sendShutDown = true;
  return true;
}

// The peer's orderly end after our own proves that the peer's system took
// every byte that send accepted: they come before our end in the stream, and
// the peer ended in order after reading our end. TCP cannot prove that the
// peer's program read them. An end that arrives in the instant between the
// first look and our shutdown cannot be told from one that answers ours.
bool TcpConnection::closeGracefully(int timeoutMs) {
  if (!isOpen()) return false;
  const detail::Deadline deadline(timeoutMs);
  // Reads what has come and drops it: left unread, it would turn the close
  // into a reset. The last result tells what is next in the stream.
  const auto drain = [&] {
    char* const buffer = spareRoom();
    for (;;) {
      const int received = sock::receiveBytes(socketHandle, buffer, kReceiveLimit);
      if (received <= 0 || deadline.passed()) return received;
    }
  };
  // An orderly end that is already here was sent before the peer could see
  // ours: the peer did not wait for what we sent, and may have dropped it.
  int received = drain();
  if (received > 0) {
    error = sock::kTimedOut;
    closeFor(CloseReason::local);
    return false;
  }
  if (received == 0) {
    endOfStream(CloseReason::peerShutdown);
    return false;
  }
  if (!sock::isWouldBlock(noteError())) {
    endIfGone(CloseReason::local);
    return false;
  }
  // Our end next: the peer sees it only after every byte sent before it.
  if (sock::shutdownSending(socketHandle) == sock::kSocketError) {
    noteError();
    endIfGone(CloseReason::local);
    return false;
  }
  // Then the peer's end, which it sends once it has read ours.
  for (;;) {
    received = drain();
    if (received == 0) {
      endOfStream(CloseReason::local);
      return error == 0;
    }
    if (received < 0 && !sock::isWouldBlock(noteError())) {
      endIfGone(CloseReason::local);
      return false;
    }
    if (deadline.passed()) break;
    const int ready = sock::waitReadable(socketHandle, deadline.left());
    if (ready == sock::kSocketError) {
      noteError();
      closeFor(CloseReason::local);
      return false;
    }
    if (ready == 0) break;
  }
  error = sock::kTimedOut;
  closeFor(CloseReason::local);
  return false;
}

}  // namespace wirekit
