// Packet: a byte string built field by field and read back in the same order.
//
// Numbers are width-n runs of base-253 digit bytes (see base253.h); a string is
// a width-2 length L followed by its L bytes as they are. Fields carry no tags
// and the packet no header: writer and reader agree on order and widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace wirekit {

class Packet {
 public:
  Packet() = default;
  // A packet over bytes that arrived from elsewhere, read from the start.
  explicit Packet(std::string bytes) noexcept : buffer(std::move(bytes)) {}

  // Writers append at the end of buffer and never move cursor. Widths 1 to 3
  // keep the value's lowest digits, so a larger value is stored modulo 253,
  // 64,009 or 16,194,277.
  void writeInt1(std::uint8_t value);
  void writeInt2(std::uint16_t value);
  void writeInt3(std::uint32_t value);
  // Throws std::out_of_range, appending nothing, for value > kBase253Max4.
  void writeInt4(std::uint32_t value);
  // Throws std::length_error, appending nothing, for more than 64,008 bytes:
  // the width-2 length field cannot carry more.
  void writeString(std::string_view text);

  // Readers take a field at cursor and move cursor past it. A number reader
  // with fewer bytes left than its width throws std::out_of_range and leaves
  // cursor where it was.
  std::uint32_t readInt1();
  std::uint32_t readInt2();
  std::uint32_t readInt3();
  std::uint32_t readInt4();
  // Returns the L bytes after the length, or those that remain if buffer ends
  // sooner; cursor moves by 2 + L regardless, so a short string leaves cursor
  // beyond the end and the next read throws.
  std::string readString();

  std::string buffer;
  // Offset of the next byte to read, counted from the start of buffer.
  std::uint32_t cursor = 0;

 private:
  void appendDigits(std::uint32_t value, unsigned width);
  std::uint32_t readDigits(unsigned width);
};

}  // namespace wirekit
