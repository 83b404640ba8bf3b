// StreamReader over TcpConnection's one-recv step.
#include "wirekit/net/stream_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "net/deadline.h"
#include "net/socket_layer.h"

namespace wirekit {
namespace {

using detail::Deadline;

// The first buffer: room for two receives of the connection's limit, so that a frame that
// arrives split still fits beside the next.
constexpr std::size_t kFirstCapacity = 2 * TcpConnection::kReceiveLimit;

}  // namespace

StreamReader::StreamReader(TcpConnection& connection) : source(&connection) {}

void StreamReader::makeRoom() {
  const std::size_t unread = end - begin;
  if (unread == 0) begin = end = 0;
  if (capacity - end >= TcpConnection::kReceiveLimit) return;
  // Moving a few unread bytes is cheap, and it happens only after most of the buffer was
  // received since the last move; many unread bytes mean a large frame, which gets room
  // of its own instead of being moved again and again.
  if (unread <= capacity / 4 && unread + TcpConnection::kReceiveLimit <= capacity) {
    std::memmove(storage.get(), storage.get() + begin, unread);
  } else {
    const std::size_t larger =
        std::max({kFirstCapacity, 2 * capacity, unread + TcpConnection::kReceiveLimit});
    // new char[] leaves the bytes unfilled: recv writes them.
    std::unique_ptr<char[]> grown(new char[larger]);
    if (unread > 0) std::memcpy(grown.get(), storage.get() + begin, unread);
    storage = std::move(grown);
    capacity = larger;
  }
  begin = 0;
  end = unread;
}

std::size_t StreamReader::receiveMore(int& failure) {
  makeRoom();
  const std::size_t room = std::min(capacity - end, TcpConnection::kReceiveLimit);
  const std::size_t received = source->receiveInto(storage.get() + end, room, failure);
  end += received;
  return received;
}

std::optional<std::string_view> StreamReader::readExactlyReceiving(std::size_t count,
                                                                   int timeoutMs) {
  if (!source->isOpen()) return std::nullopt;
  source->error = 0;
  // The clock is read only once a receive is needed: a frame already here costs none.
  const Deadline deadline(timeoutMs);
  do {
    int failure = 0;
    if (receiveMore(failure) == 0 && !source->awaitMore(failure, deadline.left())) {
      return std::nullopt;
    }
  } while (end - begin < count);
  return take(count);
}

std::optional<std::string_view> StreamReader::readUntilReceiving(std::string_view delimiter,
                                                                 std::size_t maxBytes,
                                                                 int timeoutMs) {
  if (delimiter.empty()) {
    if (source->isOpen()) source->error = sock::kInvalidArgument;
    return std::nullopt;
  }
  if (delimiter != lastDelimiter) {
    lastDelimiter.assign(delimiter);
    scanned = 0;
  }
  if (source->isOpen()) source->error = 0;
  std::optional<Deadline> deadline;  // from the first receive on
  for (;;) {
    const std::string_view unread = buffered();
    // Only the bytes not yet searched, and the delimiter's length less one before them,
    // can hold its first occurrence; nothing past maxBytes counts.
    const std::size_t limit = std::min(unread.size(), maxBytes);
    const std::size_t from = scanned - std::min(scanned, delimiter.size() - 1);
    if (limit >= delimiter.size() && from <= limit - delimiter.size()) {
      const std::size_t found = unread.substr(0, limit).find(delimiter, from);
      if (found != std::string_view::npos) return take(found + delimiter.size());
    }
    scanned = limit;
    if (unread.size() >= maxBytes) {
      if (source->isOpen()) source->error = sock::kMessageTooLong;
      return std::nullopt;
    }
    if (!source->isOpen()) return std::nullopt;
    if (!deadline) deadline.emplace(timeoutMs);
    int failure = 0;
    if (receiveMore(failure) == 0 && !source->awaitMore(failure, deadline->left())) {
      return std::nullopt;
    }
  }
}

}  // namespace wirekit
