#include "windows_font_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace demo {
namespace {

constexpr const char* kWineFonts = "/usr/share/wine/fonts/";

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Big-endian fields of an sfnt font, written over its bytes.
void putU16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value >> 8);
  bytes[at + 1] = static_cast<char>(value);
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  putU16(bytes, at, value >> 16);
  putU16(bytes, at + 2, value & 0xFFFFU);
}

std::uint32_t getU32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The bytes with value written over them at at.
std::string overwritten(std::string bytes, std::size_t at, std::string_view value) {
  std::copy(value.begin(), value.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// Where the table with this tag is in the font, or 0.
std::size_t tableOffset(const std::string& font, const char* tag) {
  const auto tables = static_cast<std::size_t>((static_cast<unsigned char>(font[4]) << 8) |
                                               static_cast<unsigned char>(font[5]));
  for (std::size_t i = 0; i < tables; ++i) {
    if (font.compare(12 + 16 * i, 4, tag) == 0) return getU32(font, 12 + 16 * i + 8);
  }
  return 0;
}

// The font with its head table's unitsPerEm set: its glyphs scale by the old value over it.
std::string withUnitsPerEm(std::string font, std::uint32_t units) {
  const std::size_t head = tableOffset(font, "head");
  EXPECT_NE(head, 0U);
  putU16(font, head + 18, units);
  return font;
}

// The font as the one font of a collection: the header, then the font with its tables' offsets,
// which count from the start of the file, moved past the header.
std::string collectionOf(const std::string& font, std::uint32_t fonts = 1) {
  const std::size_t header = 12 + 4 * std::size_t{fonts};
  std::string bytes = overwritten(std::string(header, '\0'), 0, "ttcf");
  putU32(bytes, 4, 0x00010000U);
  putU32(bytes, 8, fonts);
  for (std::uint32_t i = 0; i < fonts; ++i)
    putU32(bytes, 12 + 4 * std::size_t{i}, static_cast<std::uint32_t>(header));
  std::string moved = font;
  const auto tables = static_cast<std::size_t>((static_cast<unsigned char>(font[4]) << 8) |
                                               static_cast<unsigned char>(font[5]));
  for (std::size_t i = 0; i < tables; ++i) {
    const std::size_t record = 12 + 16 * i + 8;
    putU32(moved, record, getU32(font, record) + static_cast<std::uint32_t>(header));
  }
  return bytes + moved;
}

struct KindCase {
  const char* what;
  std::string bytes;
  FontFileKind expected;
};

// Windows bitmap fonts go on; every sfnt outline font, whatever its tables, and every other
// file is no Windows bitmap font, decided from the first bytes alone.
TEST(ClassifyFontFile, TakesWindowsBitmapFontsOnlyAndNoOutlineFont) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  ASSERT_FALSE(dejavu.empty());
  ASSERT_FALSE(sserife.empty());
  const std::string bdf =
      "STARTFONT 2.1\nFONT x\nSIZE 16 72 72\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 0\nENDFONT\n";
  const KindCase cases[] = {
      {"Wine's sserife.fon", sserife, FontFileKind::windowsBitmapFont},
      {"DejaVu Sans", dejavu, FontFileKind::notWindowsBitmapFont},
      {"DejaVu Sans, unitsPerEm 32", withUnitsPerEm(dejavu, 32),
       FontFileKind::notWindowsBitmapFont},
      {"Liberation Sans Narrow", contents(WIREKIT_OUTLINE_FONT),
       FontFileKind::notWindowsBitmapFont},
      {"signature true", overwritten(dejavu, 0, "true"), FontFileKind::notWindowsBitmapFont},
      {"signature OTTO", overwritten(dejavu, 0, "OTTO"), FontFileKind::notWindowsBitmapFont},
      {"a collection", collectionOf(dejavu), FontFileKind::notWindowsBitmapFont},
      {"a TrueType font cut to a half", dejavu.substr(0, dejavu.size() / 2),
       FontFileKind::notWindowsBitmapFont},
      {"a BDF font", bdf, FontFileKind::notWindowsBitmapFont},
      {"empty", "", FontFileKind::notWindowsBitmapFont},
      {"one byte", "M", FontFileKind::notWindowsBitmapFont},
      {"text", std::string(4096, 'x'), FontFileKind::notWindowsBitmapFont},
      {"MZ and nothing more", "MZ", FontFileKind::damagedWindowsFont},
      {"an FNT signature and nothing more", std::string("\x00\x03", 2),
       FontFileKind::damagedWindowsFont},
      {"sserife.fon cut to a quarter", sserife.substr(0, sserife.size() / 4),
       FontFileKind::damagedWindowsFont},
  };
  for (const KindCase& c : cases) {
    EXPECT_EQ(classifyFontFile(c.bytes).kind, c.expected) << c.what;
  }
}

// The strikes of Wine's fonts as FreeType's Windows-font driver gives them: the ppem of each
// face, worked out from the FNT headers here, is the one FreeType reports.
TEST(ClassifyFontFile, WorksOutEachStrikesPpemAsFreeTypeDoes) {
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  const WindowsFontFile file = classifyFontFile(sserife);
  ASSERT_EQ(file.kind, FontFileKind::windowsBitmapFont);
  ASSERT_EQ(file.fonts.size(), 3U);
  const int ppems[] = {11, 13, 16};
  const int heights[] = {13, 16, 20};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(file.fonts[i].ppem, ppems[i]) << i;
    EXPECT_EQ(file.fonts[i].pixelHeight, heights[i]) << i;
    EXPECT_GT(file.fonts[i].ascent, 0) << i;
    EXPECT_LE(file.fonts[i].ascent, heights[i]) << i;
  }
}

// Wine's sserife.fon with one field of its container or of an FNT header changed: each
// change is refused before FreeType reads the file, where FreeType would read past a table,
// walk a count it never checks, or draw bytes that are no glyph as one.
TEST(ClassifyFontFile, RefusesTablesAndHeadersThatDoNotFitTheFile) {
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  ASSERT_EQ(classifyFontFile(sserife).kind, FontFileKind::windowsBitmapFont);
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(sserife[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(sserife[at + 1])) << 8;
  };
  const std::size_t ne = u16(0x3C);
  const std::size_t table = ne + u16(ne + 0x24);
  // The types as sserife.fon lists them: RT_FONTDIR with one entry, then RT_FONT with three.
  ASSERT_EQ(u16(table + 2), 0x8007U);
  const std::size_t fonts = table + 2 + 8 + 12;
  ASSERT_EQ(u16(fonts), 0x8008U);
  ASSERT_EQ(u16(fonts + 2), 3U);
  const std::size_t fnt = std::size_t{u16(fonts + 8)} << u16(table);

  struct Change {
    const char* what;
    std::size_t at;
    std::vector<unsigned char> bytes;
  };
  const Change changes[] = {
      {"the NE header past the end", 0x3C, {0xF0, 0xFF, 0x00, 0x00}},
      {"an alignment shift past 16", table, {17, 0}},
      {"the directory's entries past the names table", table + 4, {0x40, 0}},
      {"65 fonts", fonts + 2, {65, 0}},
      {"more fonts than the table holds", fonts + 2, {4, 0}},
      {"a font past the end of the file", fonts + 8, {0xF0, 0xFF}},
      {"a font longer than its resource", fonts + 10, {0x10, 0}},
      {"the names table before the resource table", ne + 0x26, {0x10, 0}},
      {"no raster font", fnt + 0x42, {1, 0}},
      {"no cell height", fnt + 0x58, {0, 0}},
      {"the default character past the table", fnt + 0x61, {0xE0}},
      {"the last character before the first", fnt + 0x60, {0x1F}},
      {"the face name outside the font", fnt + 0x69, {0xFF, 0xFF, 0, 0}},
  };
  for (const Change& change : changes) {
    std::string bytes = sserife;
    for (std::size_t i = 0; i < change.bytes.size(); ++i) {
      bytes[change.at + i] = static_cast<char>(change.bytes[i]);
    }
    EXPECT_EQ(classifyFontFile(bytes).kind, FontFileKind::damagedWindowsFont) << change.what;
  }
}

}  // namespace
}  // namespace demo
