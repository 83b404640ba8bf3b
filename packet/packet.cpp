// String fields of Packet, and the failures of the inline number fields.
#include "packet/packet.h"

#include <stdexcept>

namespace wirekit {

void Packet::throwShortNumber() {
  throw std::out_of_range("Packet: number field runs past the end of the buffer");
}

void Packet::throwInt4Range() {
  throw std::out_of_range("Packet::writeInt4: value above 4,097,152,080");
}

void Packet::writeString(std::string_view text) {
  if (text.size() > kBase253Max2) {
    throw std::length_error("Packet::writeString: text longer than 64,008 bytes");
  }
  writeInt2(static_cast<std::uint16_t>(text.size()));
  buffer.append(text);
}

std::string Packet::readString() {
  const std::uint32_t length = readInt2() & 0xFFFFU;
  // readInt2 has checked that cursor is within buffer, so substr cannot throw.
  std::string text = buffer.substr(cursor, length);
  cursor += length;
  return text;
}

}  // namespace wirekit
