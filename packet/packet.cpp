// String fields of Packet, and the failures of the inline number fields.
#include "wirekit/packet/packet.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace wirekit {

void Packet::throwShortNumber() {
  throw std::out_of_range(
      "Packet: number field runs past the end of the buffer or the cursor's range");
}

void Packet::throwInt4Range() {
  throw std::out_of_range("Packet::writeInt4: value above 4,097,152,080");
}

void Packet::throwBufferFull() {
  throw std::length_error("Packet: buffer would grow past 4,294,967,295 bytes");
}

void Packet::throwStringRange() {
  throw std::out_of_range("Packet::readString: field ends beyond the 32-bit cursor's range");
}

void Packet::writeStringGrowing(std::string_view text) {
  if (text.size() > kBase253Max2) {
    throw std::length_error("Packet::writeString: text longer than 64,008 bytes");
  }
  const std::size_t size = buffer.size();
  if (size > kMaxBufferSize - 2 - text.size()) throwBufferFull();
  // Growing moves buffer's storage, so a text that lies in buffer is taken by
  // its offset, not by the view. std::less gives a total order over pointers
  // into different objects too.
  const char* const begin = buffer.data();
  const bool inBuffer = !text.empty() && !std::less<>{}(text.data(), begin) &&
                        std::less<>{}(text.data(), begin + size);
  const std::size_t offset = inBuffer ? static_cast<std::size_t>(text.data() - begin) : 0;
  // One growth, doubling as appending would, but never past what the
  // cursor can address.
  const std::size_t doubled = std::min<std::size_t>(2 * buffer.capacity(), kMaxBufferSize);
  buffer.reserve(std::max(size + 2 + text.size(), doubled));
  if (inBuffer) text = std::string_view(buffer.data() + offset, text.size());
  writeString(text);
}

}  // namespace wirekit
