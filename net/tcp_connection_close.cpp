// TcpConnection: the ends of a connection: close, the graceful close, our
// own end of sending, and how a connection that ended records why.
#include "net/deadline.h"
#include "net/socket_layer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

void TcpConnection::close() {
  const Use use(*this);
  if (!use) return;
  closeFor(CloseReason::local);
  error = 0;
}

// Called with a Use held. Of two threads that find the stream gone, only the first
// closes it. The shutdown wakes a wait on the other thread at once; the number itself
// stays allocated until the last Use lets go, so that no socket or file opened
// meanwhile can take it under the other thread's call.
void TcpConnection::closeFor(CloseReason why) {
  const sock::SocketHandle handle = socketHandle.exchange(sock::kInvalidSocket);
  if (handle == sock::kInvalidSocket) return;
  reason = why;
  sendShutDown = false;
  sock::shutdownBoth(handle);
  doomed = handle;
}

void TcpConnection::endIfGone(int failure, CloseReason otherwise) {
  if (sock::isConnectionGone(failure)) {
    closeFor(CloseReason::lost);
  } else if (otherwise != CloseReason::none) {
    closeFor(otherwise);
  }
}

void TcpConnection::endOfStream(sock::SocketHandle handle, CloseReason orderly) {
  const int ended = sock::endOfStreamError(handle);
  error = ended;
  closeFor(ended != 0 ? CloseReason::lost : orderly);
}

bool TcpConnection::shutdownSend() {
  const Use use(*this);
  if (!use) return false;
  if (sock::shutdownSending(use.handle) == sock::kSocketError) {
    endIfGone(noteError());
    return false;
  }
  error = 0;
  sendShutDown = true;
  return true;
}

// The peer's orderly end after our own proves that the peer's system took
// every byte that send accepted: they come before our end in the stream, and
// the peer ended in order after reading our end. TCP cannot prove that the
// peer's program read them. An end that arrives in the instant between the
// first look and our shutdown cannot be told from one that answers ours.
bool TcpConnection::closeGracefully(int timeoutMs) {
  const Use use(*this);
  if (!use) return false;
  const sock::SocketHandle socket = use.handle;
  const detail::Deadline deadline(timeoutMs);
  // Reads what has come and drops it: left unread, it would turn the close
  // into a reset. The last result tells what is next in the stream.
  const auto drain = [&] {
    char* const buffer = spareRoom();
    for (;;) {
      const int received = sock::receiveBytes(socket, buffer, kReceiveLimit);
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
    endOfStream(socket, CloseReason::peerShutdown);
    return false;
  }
  if (const int failure = noteError(); !sock::isWouldBlock(failure)) {
    endIfGone(failure, CloseReason::local);
    return false;
  }
  // Our end next: the peer sees it only after every byte sent before it.
  if (sock::shutdownSending(socket) == sock::kSocketError) {
    endIfGone(noteError(), CloseReason::local);
    return false;
  }
  // Then the peer's end, which it sends once it has read ours.
  for (;;) {
    received = drain();
    if (received == 0) {
      endOfStream(socket, CloseReason::local);
      return error == 0;
    }
    if (received < 0) {
      if (const int failure = noteError(); !sock::isWouldBlock(failure)) {
        endIfGone(failure, CloseReason::local);
        return false;
      }
    }
    if (deadline.passed()) break;
    const int ready = sock::waitReadable(socket, deadline.left());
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
