// Base-253 digit words: the number encoding used by every numeric packet field.
//
// A number is split into four base-253 digits, least significant first. Each
// digit d (0..252) is stored as the byte d + 1, so an encoding never holds 0x00;
// positions above the highest digit hold the filler 0xFE. On decode 0x00 and
// 0xFE read as digit 0, and any other byte x as digit x - 1.
#pragma once

#include <array>
#include <cstdint>

#include "wirekit/packet/export.h"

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
// fixed-point reciprocals, the fillers from a table by where the top digit is.
// REQUIRES: value < 256 for width 1, value < 65,536 for width 2.
template <unsigned Width>
constexpr std::uint32_t digitBytes(std::uint32_t value) noexcept;

// What turns digits into bytes when the top digit is at each position: 1 added
// to every digit, and 0xFD more to each digit 0 above the top, making it the
// filler.
inline constexpr std::uint32_t kDigitsToBytes[4] = {0xFEFE'FE01U, 0xFEFE'0101U, 0xFE01'0101U,
                                                    0x0101'0101U};

// The number of digits above b0 that a value has, up to three: where its top
// digit is.
constexpr std::uint32_t topPosition(std::uint32_t value) noexcept {
  return static_cast<std::uint32_t>(value > kBase253Max1) +
         static_cast<std::uint32_t>(value > kBase253Max2) +
         static_cast<std::uint32_t>(value > kBase253Max3);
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
  return (d0 | d1 << 8) + kDigitsToBytes[value > kBase253Max1 ? 1 : 0];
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

// The top digit (value / 253³, 253 or more above kBase253Max4).
constexpr std::uint32_t topDigit(std::uint32_t value) noexcept {
#if defined(__SIZEOF_INT128__)
  __extension__ using Wide = unsigned __int128;  // GCC and clang, not ISO: quiet under -Wpedantic
  return static_cast<std::uint32_t>((Wide{value} * kReciprocal3) >> 64);
#else
  // A division by a constant, which compilers make a multiply as well.
  return value / 16'194'277;
#endif
}

template <>
constexpr std::uint32_t digitBytes<3>(std::uint32_t value) noexcept {
  // Above kBase253Max3 the field keeps digits that may be 0, never fillers.
  return lowDigits(value) + kDigitsToBytes[topPosition(value)];
}

template <>
constexpr std::uint32_t digitBytes<4>(std::uint32_t value) noexcept {
  // The top digit's bits above its byte fall off the word, as the byte's do.
  return (lowDigits(value) | topDigit(value) << 24) + kDigitsToBytes[topPosition(value)];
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
