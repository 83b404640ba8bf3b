#include "wirekit/packet/base253.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace wirekit {
namespace {

struct WorkedValue {
  std::uint32_t value;
  DigitWord word;
};

// The range boundaries sit in pairs: the last value of a width, then the first
// value that needs one more digit.
// clang-format off
constexpr WorkedValue kWorkedValues[] = {
    {0,             {0x01, 0xFE, 0xFE, 0xFE}},
    {5,             {0x06, 0xFE, 0xFE, 0xFE}},
    {252,           {0xFD, 0xFE, 0xFE, 0xFE}},
    {253,           {0x01, 0x02, 0xFE, 0xFE}},
    {506,           {0x01, 0x03, 0xFE, 0xFE}},  // a zero digit below the top is 0x01, not filler
    {64'008,        {0xFD, 0xFD, 0xFE, 0xFE}},
    {64'009,        {0x01, 0x01, 0x02, 0xFE}},
    {65'535,        {0x09, 0x07, 0x02, 0xFE}},
    {16'194'276,    {0xFD, 0xFD, 0xFD, 0xFE}},
    {16'194'277,    {0x01, 0x01, 0x01, 0x02}},
    {4'097'152'080, {0xFD, 0xFD, 0xFD, 0xFD}},
};
// clang-format on

TEST(Base253, WorkedValuesEncodeAndDecode) {
  for (const auto& [value, word] : kWorkedValues) {
    SCOPED_TRACE(value);
    EXPECT_EQ(encodeBase253(value), word);
    EXPECT_EQ(decodeBase253(word.b0, word.b1, word.b2, word.b3), value);
  }
}

TEST(Base253, EncoderIsUsableAtCompileTime) {
  static_assert(encodeBase253(64'009) == DigitWord{0x01, 0x01, 0x02, 0xFE});
  static_assert(decodeBase253(0xFD, 0xFD, 0xFD, 0xFD) == kBase253Max4);
}

TEST(Base253, DecodesBytesNoEncodingProduces) {
  struct Case {
    std::uint8_t b0, b1, b2, b3;
    std::uint32_t value;
  };
  constexpr Case kCases[] = {
      {0x00, 0x00, 0x00, 0x00, 0},              // zero bytes read as digit 0
      {0xFE, 0xFE, 0xFE, 0xFE, 0},              // so does the filler
      {0x00, 0x02, 0xFE, 0xFE, 253},            // in any position
      {0xFF, 0xFE, 0xFE, 0xFE, 254},            // 0xFF is digit 254
      {0xFF, 0xFF, 0xFF, 0xFF, 4'129'669'160},  // the largest result still fits
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(decodeBase253(c.b0, c.b1, c.b2, c.b3), c.value);
  }
}

TEST(Base253, FillerMarksExactlyThePositionsAboveTheTopDigit) {
  // Walk the digit count across every boundary, including values a few either
  // side of it, and check that the filler starts right after the top digit.
  constexpr std::uint32_t kMax[] = {kBase253Max1, kBase253Max2, kBase253Max3, kBase253Max4};
  for (unsigned digits = 1; digits <= 4; ++digits) {
    const std::uint32_t low = digits == 1 ? 0 : kMax[digits - 2] + 1;
    for (std::uint32_t v : {low, low + 1, low + 252, kMax[digits - 1] - 1, kMax[digits - 1]}) {
      SCOPED_TRACE(v);
      const DigitWord w = encodeBase253(v);
      const std::uint8_t bytes[4] = {w.b0, w.b1, w.b2, w.b3};
      for (unsigned i = 0; i < 4; ++i) {
        if (i < digits) {
          EXPECT_GE(bytes[i], 0x01);
          EXPECT_LE(bytes[i], 0xFD);
        } else {
          EXPECT_EQ(bytes[i], kBase253Filler);
        }
      }
    }
  }
}

TEST(Base253, RandomValuesRoundTrip) {
  std::mt19937 rng(253);
  std::uniform_int_distribution<std::uint32_t> dist(0, kBase253Max4);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint32_t v = dist(rng);
    const DigitWord w = encodeBase253(v);
    ASSERT_EQ(decodeBase253(w.b0, w.b1, w.b2, w.b3), v);
  }
}

}  // namespace
}  // namespace wirekit
