// Packet: a byte string built field by field and read back in the same order.
//
// Numbers are width-n runs of base-253 digit bytes (see base253.h); a string is
// a width-2 length L followed by its L bytes as they are. Fields carry no tags
// and the packet no header: writer and reader agree on order and widths.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "wirekit/packet/base253.h"
#include "wirekit/packet/export.h"

namespace wirekit {

class WIREKIT_PACKET_EXPORT Packet {
 public:
  Packet() = default;
  // A packet over bytes that arrived from elsewhere, read from the start.
  explicit Packet(std::string bytes) noexcept : buffer(std::move(bytes)) {}

  // Longest buffer that the writers make: every byte of it stays addressable
  // by the 32-bit cursor.
  static constexpr std::size_t kMaxBufferSize = UINT32_MAX;

  // Writers append at the end of buffer and never move cursor. A write that
  // would make buffer longer than kMaxBufferSize throws std::length_error and
  // appends nothing.
  //
  // Widths 1 to 3 keep the value's lowest base-253 digits, so a value above the
  // width's limit is stored modulo 253, 64,009 or 16,194,277. writeInt1 and
  // writeInt2 take 8 and 16 bits: a wider argument has already lost its high
  // bits to the parameter's type before that (300 arrives as 44, 70,000 as
  // 4,464, and those are what read back).
  void writeInt1(std::uint8_t value);
  void writeInt2(std::uint16_t value);
  void writeInt3(std::uint32_t value);
  // Throws std::out_of_range, appending nothing, for value > kBase253Max4.
  void writeInt4(std::uint32_t value);
  // Throws std::length_error, appending nothing, for more than 64,008 bytes:
  // the width-2 length field cannot carry more. text may be a view into
  // buffer itself.
  void writeString(std::string_view text);

  // Readers take a field at cursor and move cursor past it. A field that runs
  // past the end of buffer, or would end beyond what the 32-bit cursor can
  // address, throws std::out_of_range and leaves cursor where it was.
  //
  // Bytes that no writer produces can read above a width's limit: 0xFF reads
  // as digit 254, so readInt1 can return up to 254, readInt2 64,516, readInt3
  // 16,322,802 and readInt4 4,129,669,160.
  std::uint32_t readInt1();
  std::uint32_t readInt2();
  std::uint32_t readInt3();
  std::uint32_t readInt4();
  // Returns the L bytes after the length, or those that remain if buffer ends
  // sooner; cursor moves by 2 + L regardless, so a short string leaves cursor
  // beyond the end and the next read throws. L can be up to 64,516 (FF FF).
  std::string readString();
  // The same field, as a view of its bytes inside buffer: valid until buffer
  // changes. Checks, cursor and end of buffer as readString.
  [[nodiscard]] std::string_view readStringView();

  std::string buffer;
  // Offset of the next byte to read, counted from the start of buffer.
  std::uint32_t cursor = 0;

 private:
  template <unsigned Width>
  void appendDigits(std::uint32_t value);
  template <unsigned Width>
  std::uint32_t readDigits();

  // True if a field of length bytes starting at offset ends within both buffer
  // and the cursor's range.
  [[nodiscard]] bool fieldFits(std::uint64_t offset, std::uint64_t length) const noexcept;

  // writeString when buffer must grow first, or the text is too long.
  void writeStringGrowing(std::string_view text);

  [[noreturn]] static void throwShortNumber();
  [[noreturn]] static void throwStringRange();
  [[noreturn]] static void throwInt4Range();
  [[noreturn]] static void throwBufferFull();
};

// The number fields are on every hot path, so they are inline; the rare
// failures are out of line.

inline bool Packet::fieldFits(std::uint64_t offset, std::uint64_t length) const noexcept {
  // 64 bits, so that neither the sum nor the limit wraps on a 32-bit size_t.
  const std::uint64_t limit = std::min<std::uint64_t>(buffer.size(), kMaxBufferSize);
  return offset + length <= limit;
}

// Each width computes only the digits it stores, and reads only its own bytes.
template <unsigned Width>
inline void Packet::appendDigits(std::uint32_t value) {
  if (buffer.size() > kMaxBufferSize - Width) throwBufferFull();
  const std::uint32_t word = base253_internal::digitBytes<Width>(value);
  const char bytes[4] = {static_cast<char>(word), static_cast<char>(word >> 8),
                         static_cast<char>(word >> 16), static_cast<char>(word >> 24)};
  buffer.append(bytes, Width);
}

template <unsigned Width>
inline std::uint32_t Packet::readDigits() {
  if (!fieldFits(cursor, Width)) throwShortNumber();
  const auto* p = reinterpret_cast<const std::uint8_t*>(buffer.data()) + cursor;
  cursor += Width;
  return decodeBase253(p[0], Width > 1 ? p[1] : kBase253Filler, Width > 2 ? p[2] : kBase253Filler,
                       Width > 3 ? p[3] : kBase253Filler);
}

// With room in buffer the text cannot move under its own copy (a view into
// buffer included), so the field is two appends that never grow.
inline void Packet::writeString(std::string_view text) {
  const std::size_t size = buffer.size();
  if (text.size() > kBase253Max2 || buffer.capacity() - size < 2 + text.size() ||
      size > kMaxBufferSize - 2 - text.size()) {
    return writeStringGrowing(text);
  }
  const std::uint32_t length =
      base253_internal::digitBytes<2>(static_cast<std::uint32_t>(text.size()));
  const char bytes[2] = {static_cast<char>(length), static_cast<char>(length >> 8)};
  buffer.append(bytes, 2);
  buffer.append(text.data(), text.size());
}

inline std::string_view Packet::readStringView() {
  const std::uint32_t start = cursor;
  const std::uint32_t length = readInt2();
  // readInt2 has checked that cursor is within buffer; the text may run past
  // its end, but not past what cursor can count.
  if (std::uint64_t{cursor} + length > kMaxBufferSize) {
    cursor = start;
    throwStringRange();
  }
  const std::string_view text = std::string_view(buffer).substr(cursor, length);
  cursor += length;
  return text;
}

inline std::string Packet::readString() {
  return std::string(readStringView());
}

inline void Packet::writeInt1(std::uint8_t value) {
  appendDigits<1>(value);
}
inline void Packet::writeInt2(std::uint16_t value) {
  appendDigits<2>(value);
}
inline void Packet::writeInt3(std::uint32_t value) {
  appendDigits<3>(value);
}
inline void Packet::writeInt4(std::uint32_t value) {
  if (value > kBase253Max4) throwInt4Range();
  appendDigits<4>(value);
}

inline std::uint32_t Packet::readInt1() {
  return readDigits<1>();
}
inline std::uint32_t Packet::readInt2() {
  return readDigits<2>();
}
inline std::uint32_t Packet::readInt3() {
  return readDigits<3>();
}
inline std::uint32_t Packet::readInt4() {
  return readDigits<4>();
}

}  // namespace wirekit
