// TcpConnection: framed reads, exactly a count or up to a delimiter, taking
// nothing from the stream beyond the frame.
#include <algorithm>

#include "net/deadline.h"
#include "net/socket_layer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

bool TcpConnection::awaitMore(int failure, int waitMs) {
  const Use use(*this);
  if (!use) return false;
  if (sock::isInterrupted(failure)) return true;
  if (!sock::isWouldBlock(failure)) return false;
  const int ready = waitMs == 0 ? 0 : sock::waitReadable(use.handle, waitMs);
  if (ready == 0) {
    error = sock::kTimedOut;
    return false;
  }
  return succeeded(ready);
}

std::size_t TcpConnection::receiveExactly(std::string& into, std::size_t count, int timeoutMs) {
  if (!isOpen()) return 0;
  error = 0;
  const detail::Deadline deadline(timeoutMs);
  std::size_t appended = 0;
  while (appended < count) {
    // Never more than is still wanted: what follows belongs to the next read.
    // Those bytes are wanted whole, so the room for them is made in into
    // itself (growing as a string grows) and recv writes there directly.
    const std::size_t want = std::min(count - appended, kReceiveLimit);
    into.reserve(into.size() + want);
    int failure = 0;
    const std::size_t received = receiveAtMost(into, want, failure);
    appended += received;
    if (received == 0 && !awaitMore(failure, deadline.left())) break;
  }
  return appended;
}

std::size_t TcpConnection::receiveUntil(std::string& into, std::string_view delimiter,
                                        std::size_t maxBytes, int timeoutMs) {
  if (delimiter.empty()) {
    if (isOpen()) error = sock::kInvalidArgument;
    return std::string::npos;
  }
  std::size_t found = into.find(delimiter);
  if (found != std::string::npos) {
    if (isOpen()) error = 0;
    return found + delimiter.size();
  }
  if (!isOpen()) return std::string::npos;
  error = 0;
  const detail::Deadline deadline(timeoutMs);
  std::size_t appended = 0;
  for (;;) {
    if (appended == maxBytes) {
      error = sock::kMessageTooLong;
      return std::string::npos;
    }
    const std::size_t before = into.size();
    int failure = 0;
    const std::size_t received =
        receiveAtMost(into, std::min(maxBytes - appended, kReceiveLimit), failure);
    if (received > 0) {
      appended += received;
      // Only the new bytes and the delimiter's length before them can hold
      // a first occurrence: the rest was searched already.
      const std::size_t from = before - std::min(before, delimiter.size() - 1);
      found = into.find(delimiter, from);
      if (found != std::string::npos) return found + delimiter.size();
    } else if (!awaitMore(failure, deadline.left())) {
      return std::string::npos;
    }
  }
}

}  // namespace wirekit
