// Base-253 digit words: the number encoding used by every numeric packet field.
//
// A number is split into four base-253 digits, least significant first. Each
// digit d (0..252) is stored as the byte d + 1, so an encoding never holds 0x00;
// positions above the highest digit hold the filler 0xFE. On decode 0x00 and
// 0xFE read as digit 0, and any other byte x as digit x - 1.
#pragma once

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

// REQUIRES: value <= kBase253Max4. Above that the top digit is 253 or more and
// b3 is that digit plus one, kept to 8 bits: not a digit byte of this format.
constexpr DigitWord encodeBase253(std::uint32_t value) noexcept {
  // Dividing by each place value, rather than by the base three times over,
  // keeps the three divisions independent; each becomes a multiply and a shift.
  const std::uint32_t q1 = value / 253;
  const std::uint32_t q2 = value / 64'009;
  const std::uint32_t q3 = value / 16'194'277;
  const auto digitByte = [](std::uint32_t digit) { return static_cast<std::uint8_t>(digit + 1); };
  return DigitWord{
      digitByte(value - q1 * 253),
      value > kBase253Max1 ? digitByte(q1 - q2 * 253) : kBase253Filler,
      value > kBase253Max2 ? digitByte(q2 - q3 * 253) : kBase253Filler,
      value > kBase253Max3 ? digitByte(q3) : kBase253Filler,
  };
}

// The digit a byte stands for: 0x00 and the filler count as 0, so 0xFF reads
// as 254, a digit no in-range encoding produces.
constexpr std::uint32_t base253Digit(std::uint8_t byte) noexcept {
  return (byte == 0 || byte == kBase253Filler) ? 0U : byte - 1U;
}

// Callers with fewer than four bytes pass 0xFE for the missing high positions.
// Every input fits: four 0xFF bytes give 4,129,669,160.
constexpr std::uint32_t decodeBase253(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2,
                                      std::uint8_t b3) noexcept {
  return base253Digit(b0) + 253U * base253Digit(b1) + 64'009U * base253Digit(b2) +
         16'194'277U * base253Digit(b3);
}

}  // namespace wirekit
