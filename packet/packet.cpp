// Field writers and readers of Packet.
#include "packet/packet.h"

#include <stdexcept>

#include "packet/base253.h"

namespace wirekit {

namespace {
constexpr std::size_t kMaxStringLength = kBase253Max2;
}  // namespace

void Packet::appendDigits(std::uint32_t value, unsigned width) {
  const DigitWord word = encodeBase253(value);
  const char bytes[4] = {static_cast<char>(word.b0), static_cast<char>(word.b1),
                         static_cast<char>(word.b2), static_cast<char>(word.b3)};
  buffer.append(bytes, width);
}

std::uint32_t Packet::readDigits(unsigned width) {
  const std::size_t size = buffer.size();
  if (cursor > size || size - cursor < width) {
    throw std::out_of_range("Packet: number field runs past the end of the buffer");
  }
  const auto byte = [this](unsigned i) -> std::uint8_t {
    return static_cast<std::uint8_t>(buffer[cursor + i]);
  };
  const std::uint32_t value =
      decodeBase253(byte(0), width > 1 ? byte(1) : kBase253Filler,
                    width > 2 ? byte(2) : kBase253Filler, width > 3 ? byte(3) : kBase253Filler);
  cursor += width;
  return value;
}

void Packet::writeInt1(std::uint8_t value) { appendDigits(value, 1); }
void Packet::writeInt2(std::uint16_t value) { appendDigits(value, 2); }
void Packet::writeInt3(std::uint32_t value) { appendDigits(value, 3); }

void Packet::writeInt4(std::uint32_t value) {
  if (value > kBase253Max4) {
    throw std::out_of_range("Packet::writeInt4: value above 4,097,152,080");
  }
  appendDigits(value, 4);
}

void Packet::writeString(std::string_view text) {
  if (text.size() > kMaxStringLength) {
    throw std::length_error("Packet::writeString: text longer than 64,008 bytes");
  }
  writeInt2(static_cast<std::uint16_t>(text.size()));
  buffer.append(text);
}

std::uint32_t Packet::readInt1() { return readDigits(1); }
std::uint32_t Packet::readInt2() { return readDigits(2); }
std::uint32_t Packet::readInt3() { return readDigits(3); }
std::uint32_t Packet::readInt4() { return readDigits(4); }

std::string Packet::readString() {
  const std::uint32_t length = readInt2() & 0xFFFFU;
  // readInt2 has checked that cursor is within buffer, so substr cannot throw.
  std::string text = buffer.substr(cursor, length);
  cursor += length;
  return text;
}

}  // namespace wirekit
