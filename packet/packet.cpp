// String fields of Packet, and the failures of the inline number fields.
#include "wirekit/packet/packet.h"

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

void Packet::writeString(std::string_view text) {
  if (text.size() > kBase253Max2) {
    throw std::length_error("Packet::writeString: text longer than 64,008 bytes");
  }
  if (buffer.size() > kMaxBufferSize - 2 - text.size()) throwBufferFull();
  // Appending the length can move buffer's storage, so a text that lies in
  // buffer is taken by its offset, not by the view. std::less gives a total
  // order over pointers into different objects too.
  const char* const begin = buffer.data();
  const bool inBuffer = !text.empty() && !std::less<>{}(text.data(), begin) &&
                        std::less<>{}(text.data(), begin + buffer.size());
  const std::size_t offset = inBuffer ? static_cast<std::size_t>(text.data() - begin) : 0;
  writeInt2(static_cast<std::uint16_t>(text.size()));
  if (inBuffer) {
    buffer.append(buffer, offset, text.size());
  } else {
    buffer.append(text);
  }
}

std::string Packet::readString() {
  const std::uint32_t start = cursor;
  // A width-2 field decodes to at most 64,008: its low 16 bits are all of it.
  const std::uint32_t length = readInt2();
  // readInt2 has checked that cursor is within buffer; the text may run past
  // its end, but not past what cursor can count.
  if (std::uint64_t{cursor} + length > kMaxBufferSize) {
    cursor = start;
    throw std::out_of_range("Packet::readString: field ends beyond the 32-bit cursor's range");
  }
  std::string text = buffer.substr(cursor, length);
  cursor += length;
  return text;
}

}  // namespace wirekit
