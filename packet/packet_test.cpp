/*
 * Checks the exact bytes that Packet's writers append, what the readers make of them, and where
 * cursor and buffer stand after a failure. Most tests walk a table of cases, with a SCOPED_TRACE
 * naming the failing row. Byte-level tests compare against literal strings, so an encoder and
 * decoder that are wrong in the same way cannot hide each other's error. Round-trip tests read
 * fields in the order they were written, since the bytes carry no tags to tell them apart.
 */
#include "wirekit/packet/packet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "wirekit/packet/base253.h"

namespace wirekit {
namespace {

using namespace std::string_literals;

// The bytes that one write appends to an empty packet.
std::string written(const std::function<void(Packet&)>& write) {
  Packet p;
  write(p);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function returning a string.
  EXPECT_EQ(p.cursor, 0U) << "writing must not move the cursor";
  return p.buffer;
}

TEST(Packet, WritersAppendTheFieldBytes) {
  struct Case {
    const char* name;
    std::function<void(Packet&)> write;
    std::string bytes;
  };
  // The s suffix takes the length from the literal, so embedded zero bytes count. Letters after
  // \xFE are written as \x61 and so on because a hex escape swallows every hex digit that follows
  // it, and a, b and c are hex digits.
  const Case kCases[] = {
      {"int1 5", [](Packet& p) { p.writeInt1(5); }, "\x06"s},
      {"int2 5", [](Packet& p) { p.writeInt2(5); }, "\x06\xFE"s},
      {"int3 5", [](Packet& p) { p.writeInt3(5); }, "\x06\xFE\xFE"s},
      {"int4 5", [](Packet& p) { p.writeInt4(5); }, "\x06\xFE\xFE\xFE"s},
      {"int1 253 keeps one digit", [](Packet& p) { p.writeInt1(253); }, "\x01"s},
      {"int2 64009 keeps two digits", [](Packet& p) { p.writeInt2(64'009); }, "\x01\x01"s},
      {"int4 max", [](Packet& p) { p.writeInt4(kBase253Max4); }, "\xFD\xFD\xFD\xFD"s},
      {"string abc", [](Packet& p) { p.writeString("abc"); }, "\x04\xFE\x61\x62\x63"s},
      {"empty string", [](Packet& p) { p.writeString(""); }, "\x01\xFE"s},
      {"string with zeros", [](Packet& p) { p.writeString("\0a\0"s); }, "\x04\xFE\0a\0"s},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(written(c.write), c.bytes);
  }
}

TEST(Packet, FieldsReadBackInOrder) {
  // Holds a zero, 0xFF, the filler value and a digit byte. String contents are copied raw, so none
  // of them may be treated as part of a number.
  const std::string binary = "\0\xFF\xFE\x01 zero and high bytes"s;
  const std::string longest(kBase253Max2, 'x');
  Packet out;
  out.writeInt1(252);
  out.writeString(binary);
  out.writeInt2(64'008);
  out.writeString("");
  out.writeInt3(70'000);
  out.writeInt4(kBase253Max4);
  out.writeString(longest);
  out.writeInt4(0);

  Packet in(out.buffer);
  EXPECT_EQ(in.readInt1(), 252U);
  EXPECT_EQ(in.readString(), binary);
  EXPECT_EQ(in.readInt2(), 64'008U);
  EXPECT_EQ(in.readString(), "");
  EXPECT_EQ(in.readInt3(), 70'000U);
  EXPECT_EQ(in.readInt4(), kBase253Max4);
  EXPECT_EQ(in.readString(), longest);
  EXPECT_EQ(in.readInt4(), 0U);
  // The field widths and string lengths must add up to the whole buffer, with no byte left over.
  EXPECT_EQ(in.cursor, in.buffer.size());
  EXPECT_EQ(in.buffer, out.buffer) << "reading must not change the bytes";
}

TEST(Packet, NarrowWidthsKeepTheLowDigits) {
  struct Case {
    unsigned width;
    std::uint32_t value;
    std::uint32_t readBack;
  };
  // The expected value is the remainder modulo 253 to the power of the width: 65,535 - 64,009 =
  // 1,526 for width 2. The largest four-digit value loses its top digit and leaves three digits of
  // 252, which is kBase253Max3.
  constexpr Case kCases[] = {
      {1, 253, 0},
      {1, 255, 2},
      {2, 64'009, 0},
      {2, 65'535, 1'526},
      {3, 16'194'277, 0},
      {3, 16'194'277 + 70'000, 70'000},
      {3, kBase253Max4, kBase253Max3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << c.value);
    Packet p;
    switch (c.width) {
      case 1:
        // Width 1 rows stay at or below 255, so this cast loses nothing and the reduction seen is
        // the encoder's own.
        p.writeInt1(static_cast<std::uint8_t>(c.value));
        EXPECT_EQ(p.readInt1(), c.readBack);
        break;
      case 2:
        p.writeInt2(static_cast<std::uint16_t>(c.value));
        EXPECT_EQ(p.readInt2(), c.readBack);
        break;
      default:
        p.writeInt3(c.value);
        EXPECT_EQ(p.readInt3(), c.readBack);
        break;
    }
    EXPECT_EQ(p.cursor, c.width);
  }
}

TEST(Packet, WritesThatCannotBeReadBackAppendNothing) {
  Packet p;
  p.writeInt1(7);
  const std::string before = p.buffer;
  EXPECT_THROW(p.writeInt4(kBase253Max4 + 1), std::out_of_range);
  EXPECT_THROW(p.writeInt4(0xFFFF'FFFF), std::out_of_range);
  EXPECT_THROW(p.writeString(std::string(kBase253Max2 + 1, 'x')), std::length_error);
  // 65,536 becomes 0 when narrowed to 16 bits, so the size has to be checked before writeString
  // casts it for the length field.
  EXPECT_THROW(p.writeString(std::string(65'536, 'x')), std::length_error);
  EXPECT_EQ(p.buffer, before);
}

TEST(Packet, ShortNumberFieldThrowsAndKeepsTheCursor) {
  struct Case {
    std::string bytes;
    std::uint32_t cursor;
    std::function<std::uint32_t(Packet&)> read;
    const char* name;
  };
  // The row with cursor 9 over two bytes matters because size minus cursor, taken unsigned, would
  // wrap to a huge count of bytes left.
  const Case kCases[] = {
      {"", 0, &Packet::readInt1, "int1 on empty"},
      {"\x02", 0, &Packet::readInt2, "int2 with one byte"},
      {"\x02\x02\x02", 1, &Packet::readInt3, "int3 with two left"},
      {"\x02\x02\x02", 0, &Packet::readInt4, "int4 with three"},
      {"\x02\x02", 2, &Packet::readInt1, "int1 at the end"},
      {"\x02\x02", 9, &Packet::readInt1, "cursor beyond the end"},
      {"\x02\x02", 0xFFFF'FFFF, &Packet::readInt4, "cursor at the top of its range"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Packet p(c.bytes);
    p.cursor = c.cursor;
    EXPECT_THROW(c.read(p), std::out_of_range);
    EXPECT_EQ(p.cursor, c.cursor);
  }
}

TEST(Packet, StringLongerThanTheRestReturnsWhatIsThere) {
  // 0x0A is digit 9 and 0xFE reads as 0, so the length is 9 with only two bytes behind it. The
  // cursor still moves by 2 + 9 = 11 in a four-byte buffer.
  Packet p("\x0A\xFE\x61\x62"s);
  EXPECT_EQ(p.readString(), "ab");
  EXPECT_EQ(p.cursor, 11U);
  // The cursor now lies beyond the end, so every further read fails.
  EXPECT_THROW(p.readInt1(), std::out_of_range);
  // The length read fails first, before readString has moved the cursor.
  EXPECT_THROW(p.readString(), std::out_of_range);
  EXPECT_EQ(p.cursor, 11U);
}

TEST(Packet, LengthAtTheVeryEndGivesAnEmptyString) {
  // The lengths are 0, 9, 64,008 and 254 + 254 * 253 = 64,516. After the length the cursor equals
  // the buffer size, where substr returns an empty string; one position further it would throw.
  for (const std::string& length : {"\x01\xFE"s, "\x0A\xFE"s, "\xFD\xFD"s, "\xFF\xFF"s}) {
    Packet p("\x06" + length);
    p.cursor = 1;
    EXPECT_EQ(p.readString(), "");
    EXPECT_EQ(p.cursor, 3 + decodeBase253(static_cast<std::uint8_t>(length[0]),
                                          static_cast<std::uint8_t>(length[1]), 0xFE, 0xFE));
  }
}

// A text that is a view into the packet's own buffer: appending the length can
// move the storage under the view, so the field must be taken before that.
TEST(Packet, StringFromTheBufferItselfIsCopiedWhole) {
  constexpr std::size_t kWhole = std::string::npos;
  struct Case {
    const char* name;
    std::size_t offset;
    std::size_t length;  // kWhole: to the end of the buffer
  };
  // The buffer holds 1 + 2 + 100 = 103 bytes, so the text starts at offset 3, its last byte is at
  // 102, and 103 is the end itself.
  const Case kCases[] = {
      {"the whole buffer", 0, kWhole},   {"a part of it", 5, 40},
      {"the text just written", 3, 100}, {"its last byte", 102, 1},
      {"nothing at its end", 103, 0},
  };
  // Without spare capacity the append has to reallocate, which would leave the view dangling; with
  // it the storage stays put. The result must be the same.
  for (const bool spare : {false, true}) {
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (spare ? ", spare capacity" : ", no spare capacity"));
      Packet p;
      p.writeInt1(7);
      std::string text(100, '\0');
      // Neighbouring bytes differ, so a copy taken from a slightly wrong offset shows up in the
      // comparison.
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 50);
      p.writeString(text);
      if (spare) {
        p.buffer.reserve(4096);
      } else {
        p.buffer.shrink_to_fit();
      }
      // An owning copy, taken before the write, because a view into p.buffer may not outlive it.
      const std::string view(std::string_view(p.buffer).substr(c.offset, c.length));
      const std::string before = p.buffer;

      p.writeString(std::string_view(p.buffer).substr(c.offset, c.length));

      // The same text written from separate storage gives the reference bytes.
      Packet expected(before);
      expected.writeString(view);
      EXPECT_EQ(p.buffer, expected.buffer);
      // Skips to the start of the field just appended.
      p.cursor = static_cast<std::uint32_t>(before.size());
      EXPECT_EQ(p.readString(), view);
    }
  }
}

TEST(Packet, StringWithoutItsLengthBytesThrows) {
  Packet p("\x05"s);
  EXPECT_THROW(p.readString(), std::out_of_range);
  EXPECT_EQ(p.cursor, 0U);
}

}  // namespace
}  // namespace wirekit
