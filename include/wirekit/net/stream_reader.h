// StreamReader: framed reads over one connection, through a buffer the reader owns.
//
// Each call takes its frame from the stream and returns a view of it: readUntil the bytes
// up to and including a delimiter (a line, a header block), readExactly a count (a body
// whose length came before it). Both receive only while the bytes buffered do not hold
// the frame, each receive taking what the system has, so a length field and its body
// usually arrive in one recv, and whatever comes past the frame stays for the next call.
//
// A returned view stays valid until the next call on the reader. std::nullopt says that
// the end, an error, the time or maxBytes came first; the connection's closeReason() and
// errorCode() say which (kMessageTooLong for maxBytes, kTimedOut for the time,
// kInvalidArgument for an empty delimiter), and nothing received is lost: it stays in
// buffered() for the next call. A frame already buffered is returned without a socket
// too. timeoutMs bounds the whole call: negative has no limit, 0 only takes what is there.
//
// Pick the reader when one party reads the stream to its end; pick the connection's
// receiveExactly / receiveUntil when the bytes after a frame must stay in the socket, for
// a caller that hands the socket on. The reader refers to its connection, which must
// outlive it, and is one receiving party in the connection's thread rule.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "wirekit/net/export.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {

class WIREKIT_NET_EXPORT StreamReader {
 public:
  explicit StreamReader(TcpConnection& connection);

  // The bytes up to and including the first delimiter, taken from the stream.
  // Within maxBytes, the delimiter included.
  [[nodiscard]] std::optional<std::string_view> readUntil(std::string_view delimiter,
                                                          std::size_t maxBytes, int timeoutMs);
  // The next count bytes, taken from the stream. 0 is an empty view at once; the buffer
  // grows only as bytes come, so a count the peer sent costs no more than what it sends.
  [[nodiscard]] std::optional<std::string_view> readExactly(std::size_t count, int timeoutMs);
  // Received and not yet taken.
  [[nodiscard]] std::string_view buffered() const noexcept {
    return {storage.get() + begin, end - begin};
  }

 private:
  // The calls past a frame already buffered: they receive.
  std::optional<std::string_view> readUntilReceiving(std::string_view delimiter,
                                                     std::size_t maxBytes, int timeoutMs);
  std::optional<std::string_view> readExactlyReceiving(std::size_t count, int timeoutMs);
  // A call that succeeded: the connection's outcome is 0, as for its own calls.
  void succeeded() {
    // A relaxed look (see TcpConnection's Shared): a plain load on the fast path, which
    // lets the compiler keep the reader's own fields in registers around it.
    if (source->error != 0 && source->isOpen()) source->error = 0;
  }
  // One receive into the free room, made first where there is too little of it: the count
  // received, 0 when nothing came (failure: the receive's own error).
  std::size_t receiveMore(int& failure);
  // Room for a receive: the unread bytes moved to the front when they are few, else a
  // larger buffer.
  void makeRoom();
  // Takes count unread bytes: their view.
  std::string_view take(std::size_t count) {
    const std::string_view frame(storage.get() + begin, count);
    begin += count;
    scanned = 0;
    return frame;
  }

  TcpConnection* source;
  std::unique_ptr<char[]> storage;
  std::size_t capacity = 0;
  std::size_t begin = 0;  // the first unread byte
  std::size_t end = 0;    // one past the last received byte
  // The unread bytes before begin + scanned hold no match of lastDelimiter: a search for it
  // goes on from there.
  std::size_t scanned = 0;
  std::string lastDelimiter;
};

// The fast paths, inline: a frame that is buffered already is found and taken here.

inline std::optional<std::string_view> StreamReader::readUntil(std::string_view delimiter,
                                                               std::size_t maxBytes,
                                                               int timeoutMs) {
  if (scanned == 0 && !delimiter.empty()) {
    const std::string_view unread = buffered();
    const std::size_t found = unread.substr(0, std::min(unread.size(), maxBytes)).find(delimiter);
    if (found != std::string_view::npos) {
      succeeded();
      return take(found + delimiter.size());
    }
  }
  return readUntilReceiving(delimiter, maxBytes, timeoutMs);
}

inline std::optional<std::string_view> StreamReader::readExactly(std::size_t count, int timeoutMs) {
  if (end - begin >= count) {
    succeeded();
    return take(count);
  }
  return readExactlyReceiving(count, timeoutMs);
}

}  // namespace wirekit
