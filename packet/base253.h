// Base-253 digit words: the number encoding used by every numeric packet field.
//
// A number is split into four base-253 digits, least significant first. Each
// digit d (0..252) is stored as the byte d + 1, so an encoding never holds 0x00;
// positions above the highest digit hold the filler 0xFE. On decode 0x00 and
// 0xFE read as digit 0, and any other byte x as digit x - 1.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace wirekit {

// The four digit bytes of a number, b0 least significant.
struct DigitWord {
  std::uint8_t b0;
  std::uint8_t b1;
  std::uint8_t b2;
  std::uint8_t b3;

  friend constexpr bool operator==(const DigitWord&, const DigitWord&) = default;
};

inline constexpr std::uint8_t kBase253Filler = 0xFE;

// Largest value that a run of 1, 2, 3 or 4 digit bytes carries.
inline constexpr std::uint32_t kBase253Max1 = 252;
inline constexpr std::uint32_t kBase253Max2 = 64'008;
inline constexpr std::uint32_t kBase253Max3 = 16'194'276;
inline constexpr std::uint32_t kBase253Max4 = 4'097'152'080;

// The digit a byte stands for: 0x00 and the filler count as 0, so 0xFF reads
// as 254, a digit no in-range encoding produces.
constexpr std::uint32_t base253Digit(std::uint8_t byte) noexcept {
  return (byte == 0 || byte == kBase253Filler) ? 0U : byte - 1U;
}

namespace base253_internal {

// The bytes of a width-Width field as one word, b0 in the low byte (bytes
// above Width are left as they come). Straight-line: the digits come from
// fixed-point reciprocals, the fillers from a comparison or the top digit's
// position turned into a shift.
// REQUIRES: value < 256 for width 1, value < 65,536 for width 2.
template <unsigned Width>
constexpr std::uint32_t digitBytes(std::uint32_t value) noexcept;

// Each filler is a digit byte 0x01 plus 0xFD; count is the number of digits
// below the first filler (3 when there is none in a four-byte word).
constexpr std::uint32_t fillers(std::uint32_t count) noexcept {
  return 0xFDFD'FD00U << (8 * count);
}

template <>
constexpr std::uint32_t digitBytes<1>(std::uint32_t value) noexcept {
  return value + 1 - 253 * static_cast<std::uint32_t>(value > kBase253Max1);
}

template <>
constexpr std::uint32_t digitBytes<2>(std::uint32_t value) noexcept {
  // value × ⌈2³² / 64,009⌉ holds value mod 64,009 as a 32-bit fraction of
  // 64,009 (exact for every 16-bit value); each × 253 lifts the next digit
  // above bit 32.
  constexpr std::uint64_t kReciprocal = (std::uint64_t{1} << 32) / 64'009 + 1;
  constexpr std::uint64_t kLow = 0xFFFF'FFFF;
  std::uint64_t t = ((value * kReciprocal + 1) & kLow) * 253;
  const auto d1 = static_cast<std::uint32_t>(t >> 32);
  t = (t & kLow) * 253;
  const auto d0 = static_cast<std::uint32_t>(t >> 32);
  const auto count = static_cast<std::uint32_t>(value > kBase253Max1);
  return (d0 | d1 << 8) + 0x0101U + (fillers(count) & 0xFF00U);
}

// The fixed-point digits. value × ⌈2⁶⁴ / 253³⌉ has the top digit above bit 64
// and, below it, (value mod 253³) / 253³ as a binary fraction; each × 253
// lifts the next digit out of the fraction. The fraction after i such steps
// is value × (⌈2⁶⁴ / 253³⌉ × 253^i mod 2⁶⁴) mod 2⁶⁴, so each digit is computed
// on its own, none waiting for another. Without a 128-bit product the
// fraction's top 32 bits, rounded up, still tell the three low digits apart.
// Both are checked for every 32-bit value.
inline constexpr std::uint64_t kReciprocal3 = ~std::uint64_t{0} / 16'194'277 + 1;

// The three low digits (value mod 253³), b0 in the low byte.
constexpr std::uint32_t lowDigits(std::uint32_t value) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;  // GCC and clang, not ISO: quiet under -Wpedantic
  // The high half of fraction × 253: the digit the fraction holds next.
  const auto digit = [](std::uint64_t fraction) {
    return static_cast<std::uint32_t>((Wide{fraction} * 253) >> 64);
  };
  const std::uint32_t d2 = digit(value * kReciprocal3);
  const std::uint32_t d1 = digit(value * (kReciprocal3 * 253));
  const std::uint32_t d0 = digit(value * (kReciprocal3 * 253 * 253));
#else
  constexpr std::uint64_t kLow = 0xFFFF'FFFF;
  std::uint64_t t = (((value * kReciprocal3) >> 32) + 1) * 253;
  const auto d2 = static_cast<std::uint32_t>(t >> 32);
  t = (t & kLow) * 253;
  const auto d1 = static_cast<std::uint32_t>(t >> 32);
  t = (t & kLow) * 253;
  const auto d0 = static_cast<std::uint32_t>(t >> 32);
#endif
  return d0 | d1 << 8 | d2 << 16;
}

// All four digits, b0 in the low byte; above kBase253Max4 the top digit's high
// bits fall off the word as the byte's do.
constexpr std::uint32_t fourDigits(std::uint32_t value) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;  // GCC and clang, not ISO: quiet under -Wpedantic
  const auto top = static_cast<std::uint32_t>((Wide{value} * kReciprocal3) >> 64);
#else
  // A division by a constant, which compilers make a multiply as well.
  const std::uint32_t top = value / 16'194'277;
#endif
  return lowDigits(value) | top << 24;
}

template <>
constexpr std::uint32_t digitBytes<3>(std::uint32_t value) noexcept {
  const auto count = static_cast<std::uint32_t>(value > kBase253Max1) +
                     static_cast<std::uint32_t>(value > kBase253Max2);
  return lowDigits(value) + 0x0101'0101U + (fillers(count) & 0x00FF'FF00U);
}

template <>
constexpr std::uint32_t digitBytes<4>(std::uint32_t value) noexcept {
  const std::uint32_t digits = fourDigits(value);
  // The top digit's byte, from the highest bit set (a top digit of 256 or
  // more, above kBase253Max4, has lost its bits from the word: marked apart).
  const std::uint32_t marked = digits | static_cast<std::uint32_t>(value > kBase253Max3) << 24 | 1;
  const auto top = (static_cast<std::uint32_t>(std::countl_zero(marked)) ^ 31U) & 24U;
  return digits + 0x0101'0101U + (0xFDFD'FD00U << top);
}

// What each byte adds at each position: its digit times the place value.
inline constexpr auto kPlaceValues = [] {
  std::array<std::array<std::uint32_t, 256>, 4> table{};
  std::uint32_t place = 1;
  for (auto& row : table) {
    for (unsigned byte = 0; byte < 256; ++byte) {
      row[byte] = base253Digit(static_cast<std::uint8_t>(byte)) * place;
    }
    place *= 253;
  }
  return table;
}();

}  // namespace base253_internal

// REQUIRES: value <= kBase253Max4. Above that the top digit is 253 or more and
// b3 is that digit plus one, kept to 8 bits: not a digit byte of this format.
constexpr DigitWord encodeBase253(std::uint32_t value) noexcept {
  const std::uint32_t bytes = base253_internal::digitBytes<4>(value);
  return DigitWord{static_cast<std::uint8_t>(bytes), static_cast<std::uint8_t>(bytes >> 8),
                   static_cast<std::uint8_t>(bytes >> 16), static_cast<std::uint8_t>(bytes >> 24)};
}

// Callers with fewer than four bytes pass 0xFE for the missing high positions.
// Every input fits: four 0xFF bytes give 4,129,669,160. A table lookup a byte
// (the filler's entries are 0, so the missing positions cost nothing).
constexpr std::uint32_t decodeBase253(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                      std::uint8_t b3) noexcept {
  const auto& place = base253_internal::kPlaceValues;
  return place[0][b0] + place[1][b1] + place[2][b2] + place[3][b3];
}

}  // namespace wirekit
