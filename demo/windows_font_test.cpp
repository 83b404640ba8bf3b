#include "windows_font.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <gtest/gtest.h>
#include FT_FONT_FORMATS_H
#include FT_WINFONTS_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "demo_text.h"
#include "font_container.h"
#include "glyph_limits.h"
#include "outline_font.h"
#include "sfnt_container.h"
#include "windows_font_loader.h"

namespace demo {
namespace {

constexpr const char* kWineFonts = "/usr/share/wine/fonts/";

struct StrikeCase {
  std::vector<int> ppems;
  int size;
  StrikeChoice expected;
};

TEST(ChooseStrike, LargestEmHeightNotAboveTheSizeAndOnATieTheLargerStrike) {
  const StrikeCase cases[] = {
      {{11, 13, 16}, 114, {2, 16, 7}},  // 112 beats 13 x 8 = 104 and 11 x 10 = 110
      {{9}, 114, {0, 9, 12}},
      {{8, 16}, 16, {1, 16, 1}},  // 8 x 2 and 16 x 1 tie
      {{16, 8}, 16, {0, 16, 1}},
      {{16, 8}, 40, {1, 8, 5}},
      {{13, 16}, 52, {0, 13, 4}},
      {{11, 13, 16}, 11, {0, 11, 1}},
      {{11, 13, 16}, 10, {}},  // below every strike
      {{0, -3}, 100, {}},      // strikes with no ppem
      {{}, 114, {}},
  };
  for (const StrikeCase& c : cases) {
    const StrikeChoice got = chooseStrike(c.ppems, c.size);
    EXPECT_EQ(got.index, c.expected.index) << "size " << c.size;
    EXPECT_EQ(got.ppem, c.expected.ppem) << "size " << c.size;
    EXPECT_EQ(got.magnification, c.expected.magnification) << "size " << c.size;
  }
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

WindowsFont readBytes(const std::string& bytes, int size) {
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  WindowsFont font = readWindowsFont(library, bytes, size);
  FT_Done_FreeType(library);
  return font;
}

bool holds(const WindowsFont& font, int point) {
  for (std::size_t i = 0; i + 1 < font.ranges.size(); i += 2) {
    if (font.ranges[i] <= point && point <= font.ranges[i + 1]) return true;
  }
  return false;
}

// The face of a font in memory, or nullptr.
FT_Face openMemoryFace(FT_Library library, const std::string& bytes, FT_Long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), index, &face) != 0) {
    return nullptr;
  }
  return face;
}

// The strike that the loader must draw a file in at size, worked out here from the faces as
// FreeType lists them (one strike each) by the loader's rule: the largest em height ppem x k
// not above the size, the larger strike on a tie; and the line height, the FNT header's cell
// height times k.
struct ExpectedStrike {
  FT_Long face = -1;
  int ppem = 0;
  int magnification = 0;
  int lineHeight = 0;
};

ExpectedStrike expectedStrike(const std::string& bytes, int size) {
  ExpectedStrike best;
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Long faces = 1;
  for (FT_Long index = 0; index < faces; ++index) {
    FT_Face face = openMemoryFace(library, bytes, index);
    if (face == nullptr) break;
    faces = face->num_faces;
    if (face->num_fixed_sizes == 1) {
      const FT_Bitmap_Size& strike = face->available_sizes[0];
      const int ppem = static_cast<int>((strike.y_ppem + 32) / 64);
      const int k = ppem > 0 ? size / ppem : 0;
      const int em = ppem * k;
      const int bestEm = best.ppem * best.magnification;
      if (k > 0 && (em > bestEm || (em == bestEm && ppem > best.ppem))) {
        FT_WinFNT_HeaderRec header;
        const int cell = FT_Get_WinFNT_Header(face, &header) == 0 ? header.pixel_height : 0;
        best = {index, ppem, k, cell * k};
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return best;
}

struct WineCase {
  const char* file = nullptr;
  bool ansi = false;  // character set 1252
};

TEST(ReadWindowsFont, PicksTheStrikeAcrossFacesAndMapsTheCharacterSet) {
  const WineCase cases[] = {
      {"sserife.fon", true},  // three faces, cells of 13, 16 and 20
      {"smalle.fon", true},
      {"cvgasys.fon", false},   // two faces, a Chinese character set
      {"sserifer.fon", false},  // Cyrillic
  };
  for (const WineCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = contents(std::string(kWineFonts) + c.file);
    const ExpectedStrike expected = expectedStrike(bytes, kFontSize);
    ASSERT_GT(expected.magnification, 0);
    const WindowsFont font = readBytes(bytes, kFontSize);
    ASSERT_EQ(font.kind, WindowsFont::bitmap);
    EXPECT_EQ(font.face, expected.face);
    EXPECT_EQ(font.strike.ppem, expected.ppem);
    EXPECT_EQ(font.strike.magnification, expected.magnification);
    EXPECT_EQ(font.lineHeight, expected.lineHeight);
    for (int point = 0x20; point < 0x7F; ++point) EXPECT_TRUE(holds(font, point)) << point;
    EXPECT_EQ(holds(font, 0xE9), c.ansi);    // e acute
    EXPECT_EQ(holds(font, 0x20AC), c.ansi);  // the euro sign at 0x80
    EXPECT_FALSE(holds(font, 0x81));         // no character in 1252
    EXPECT_FALSE(holds(font, 0x4E00));

    // The BDF font: one strike, which FreeType picks for the size as the TrueType addon
    // asks for it, with the line height; a glyph for each character, at its code point, and
    // one for code 0, the default character.
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face bdf = openMemoryFace(library, font.bdf, 0);
    ASSERT_NE(bdf, nullptr);
    EXPECT_FALSE(FT_IS_SCALABLE(bdf));
    EXPECT_EQ(bdf->num_fixed_sizes, 1);
    EXPECT_EQ(FT_Set_Pixel_Sizes(bdf, 0, kFontSize), 0);
    EXPECT_EQ(bdf->size->metrics.height, expected.lineHeight * 64);
    EXPECT_NE(FT_Set_Pixel_Sizes(bdf, 0, kFontSize - 2), 0);
    std::size_t characters = 0;
    for (std::size_t i = 0; i + 1 < font.ranges.size(); i += 2) {
      characters += static_cast<std::size_t>(font.ranges[i + 1] - font.ranges[i] + 1);
    }
    EXPECT_GE(characters, std::size_t{0x7F - 0x20});
    FT_UInt index = 0;
    FT_ULong point = FT_Get_First_Char(bdf, &index);
    EXPECT_EQ(point, 0U);
    std::size_t mapped = 0;
    for (; index != 0; point = FT_Get_Next_Char(bdf, point, &index)) {
      EXPECT_TRUE(point == 0 || holds(font, static_cast<int>(point))) << point;
      ++mapped;
    }
    EXPECT_EQ(mapped, characters + 1);
    FT_Done_Face(bdf);
    FT_Done_FreeType(library);
  }
}

TEST(ReadWindowsFont, TellsOutlinesAndRefusesWhatHasNoStrike) {
  EXPECT_EQ(readBytes(contents(WIREKIT_OUTLINE_FONT), kFontSize).kind, WindowsFont::outline);
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  EXPECT_EQ(readBytes(sserife, 10).kind, WindowsFont::none);  // below the 11-ppem strike
  EXPECT_EQ(readBytes(sserife, 0).kind, WindowsFont::none);
  EXPECT_EQ(readBytes(sserife, -kFontSize).kind, WindowsFont::none);
  EXPECT_EQ(readBytes("", kFontSize).kind, WindowsFont::none);
  EXPECT_EQ(readBytes(std::string(4096, 'x'), kFontSize).kind, WindowsFont::none);
  for (const std::size_t length : {std::size_t{64}, sserife.size() / 4, sserife.size() / 2}) {
    EXPECT_NE(readBytes(sserife.substr(0, length), kFontSize).kind, WindowsFont::outline) << length;
  }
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

struct SfntCase {
  const char* what;
  std::string bytes;
  SfntFont expected;
};

TEST(ReadSfntContainer, TakesTheOutlineSignaturesWithTheirTablesWithinTheFile) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  const auto tables = static_cast<std::size_t>((static_cast<unsigned char>(dejavu[4]) << 8) |
                                               static_cast<unsigned char>(dejavu[5]));
  const auto with = [&](auto change) {
    std::string bytes = dejavu;
    change(bytes);
    return bytes;
  };
  // The last table record's offset and length fields.
  const std::size_t lastOffset = 12 + 16 * (tables - 1) + 8;
  std::string bdf =
      "STARTFONT 2.1\nFONT x\nSIZE 16 72 72\nFONTBOUNDINGBOX 8 8 0 0\nCHARS 0\nENDFONT\n";
  const SfntCase cases[] = {
      {"DejaVu Sans", dejavu, SfntFont::trueType},
      {"Liberation Sans Narrow", contents(WIREKIT_OUTLINE_FONT), SfntFont::trueType},
      {"signature true", overwritten(dejavu, 0, "true"), SfntFont::trueType},
      {"signature OTTO", overwritten(dejavu, 0, "OTTO"), SfntFont::cff},
      {"a collection", collectionOf(dejavu), SfntFont::trueType},
      {"a collection of three", collectionOf(dejavu, 3), SfntFont::trueType},
      {"empty", "", SfntFont::none},
      {"a BDF font", bdf, SfntFont::none},
      {"a Windows font", contents(std::string(kWineFonts) + "sserife.fon"), SfntFont::none},
      {"signature typ1", overwritten(dejavu, 0, "typ1"), SfntFont::none},
      {"the signature alone", dejavu.substr(0, 4), SfntFont::none},
      {"no tables", with([](std::string& b) { putU16(b, 4, 0); }), SfntFont::none},
      {"directory past the end", dejavu.substr(0, 12 + 16 * tables - 1), SfntFont::none},
      {"65535 tables",
       with([](std::string& b) { putU16(b, 4, 0xFFFF); }).substr(0, 12 + 16 * 65534),
       SfntFont::none},
      {"a table one byte past the end", with([&](std::string& b) {
         putU32(b, lastOffset + 4,
                static_cast<std::uint32_t>(b.size() - getU32(b, lastOffset) + 1));
       }),
       SfntFont::none},
      {"a table at 2^32 - 1", with([&](std::string& b) { putU32(b, lastOffset, 0xFFFFFFFFU); }),
       SfntFont::none},
      {"truncated to a half", dejavu.substr(0, dejavu.size() / 2), SfntFont::none},
      {"a collection of no fonts", overwritten(collectionOf(dejavu), 8, std::string(4, '\0')),
       SfntFont::none},
      {"a collection of 2^32 - 1 fonts", overwritten(collectionOf(dejavu), 8, "\xFF\xFF\xFF\xFF"),
       SfntFont::none},
      {"a collection whose font is past the end",
       overwritten(collectionOf(dejavu), 12, std::string_view("\x7F\x00\x00\x00", 4)),
       SfntFont::none},
      {"a collection of a collection", collectionOf(collectionOf(dejavu)), SfntFont::none},
  };
  for (const SfntCase& c : cases) {
    EXPECT_EQ(readSfntContainer(c.bytes), c.expected) << c.what;
  }
  EXPECT_STREQ(sfntDriver(SfntFont::trueType), "truetype");
  EXPECT_STREQ(sfntDriver(SfntFont::cff), "cff");
  EXPECT_EQ(sfntDriver(SfntFont::none), nullptr);
}

// FreeType with its library given back at the end of the test.
class OutlineFont : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library_), 0); }
  void TearDown() override { FT_Done_FreeType(library_); }

  OutlineLine measure(const std::string& bytes, int size, std::u32string_view line) {
    const FreeTypeFace face = openOutlineFace(library_, bytes);
    EXPECT_TRUE(face);
    if (!face) return {};
    return measureOutlineLine(face.get(), size, line);
  }

  FT_Library library_ = nullptr;
};

TEST_F(OutlineFont, OpensSfntFontsOnlyAndThroughTheirDriver) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  FreeTypeFace face = openOutlineFace(library_, dejavu);
  ASSERT_TRUE(face);
  EXPECT_STREQ(FT_Get_Font_Format(face.get()), "TrueType");
  EXPECT_TRUE(openOutlineFace(library_, collectionOf(dejavu)));
  // CFF outlines named in a TrueType font's signature: its driver, the one asked, refuses it.
  const std::string otto = overwritten(dejavu, 0, "OTTO");
  EXPECT_FALSE(openOutlineFace(library_, otto));
  EXPECT_FALSE(openOutlineFace(library_, contents(std::string(kWineFonts) + "sserife.fon")));
  EXPECT_FALSE(openOutlineFace(library_, dejavu.substr(0, dejavu.size() / 2)));
  EXPECT_EQ(readBytes(collectionOf(dejavu), 114).kind, WindowsFont::outline);
  EXPECT_EQ(readBytes(otto, 114).kind, WindowsFont::none);
}

TEST_F(OutlineFont, MeasuresTheLinesGlyphsAndTheirInk) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  const OutlineLine line = measure(dejavu, 114, U"This is a test");
  EXPECT_TRUE(line.fits);
  EXPECT_TRUE(line.inked);
  EXPECT_FALSE(line.lacksCharacter);
  EXPECT_TRUE(line.defaultInked);
  // U+E000 is a private character no font of these holds; a space has no ink.
  const OutlineLine missing = measure(dejavu, 114, U"\uE000 ");
  EXPECT_TRUE(missing.fits);
  EXPECT_FALSE(missing.inked);
  EXPECT_TRUE(missing.lacksCharacter);
  EXPECT_TRUE(missing.defaultInked);
  EXPECT_FALSE(measure(dejavu, 0, U"This is a test").fits);
  EXPECT_FALSE(measure(dejavu, -114, U"This is a test").fits);
  EXPECT_TRUE(measure(withUnitsPerEm(dejavu, 1024), 114, U"This is a test").fits);
  for (const std::uint32_t units : {256U, 64U, 32U, 16U}) {
    EXPECT_FALSE(measure(withUnitsPerEm(dejavu, units), 114, U"This is a test").fits) << units;
  }
  // The default glyph counts even when no character of the line needs it: 'i' alone is narrow
  // enough at a size where glyph 0 is not.
  EXPECT_FALSE(measure(withUnitsPerEm(dejavu, 512), 114, U"i").fits);
}

// The largest box of the glyphs the line and glyph 0 render to at the size, by FreeType's
// renderer, and their pixels in all.
std::pair<unsigned, long long> renderedBoxes(FT_Face face, int size, std::u32string_view line) {
  EXPECT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)), 0);
  std::vector<FT_UInt> glyphs{0};
  for (const char32_t c : line) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (std::find(glyphs.begin(), glyphs.end(), index) == glyphs.end()) glyphs.push_back(index);
  }
  unsigned side = 0;
  long long pixels = 0;
  for (const FT_UInt index : glyphs) {
    EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER), 0);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    side = std::max({side, bitmap.width, bitmap.rows});
    pixels += static_cast<long long>(bitmap.width) * bitmap.rows;
  }
  return {side, pixels};
}

TEST_F(OutlineFont, FitsExactlyWhereTheRenderedGlyphsAreWithinTheLimits) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  const FreeTypeFace face = openOutlineFace(library_, dejavu);
  ASSERT_TRUE(face);
  int largest = 0;
  for (const std::u32string_view line :
       {std::u32string_view(U"This is a test"), std::u32string_view(U"WWWW\u00C6")}) {
    for (int size = 100; size <= 400; ++size) {
      const bool fits = measureOutlineLine(face.get(), size, line).fits;
      const auto [side, pixels] = renderedBoxes(face.get(), size, line);
      EXPECT_EQ(fits, side <= static_cast<unsigned>(kMaxGlyphSide) && pixels <= kMaxPixels)
          << "size " << size;
      if (fits) largest = std::max(largest, size);
    }
  }
  // Both the fitting and the refused sizes were reached.
  EXPECT_GT(largest, 100);
  EXPECT_LT(largest, 400);
}

TEST(InksLine, TheDefaultCharacterInksWhatTheRangesLack) {
  WindowsFont font;
  font.kind = WindowsFont::bitmap;
  font.ranges = {0x20, 0x7E, 0xA0, 0xFF};
  font.inked = {'T', 'e', 'h', 'i', 's', 't', 0xE9};
  EXPECT_TRUE(inksLine(font, U"This is a test"));
  EXPECT_TRUE(inksLine(font, U"  \u00E9"));
  EXPECT_FALSE(inksLine(font, U"   "));                        // held, blank
  EXPECT_FALSE(inksLine(font, std::u32string{0x4E00, 0x81}));  // not held, the default blank
  EXPECT_FALSE(inksLine(font, U""));
  font.defaultInked = true;
  EXPECT_TRUE(inksLine(font, U"\u4E00"));
  EXPECT_FALSE(inksLine(font, U"   "));
}

// A glyph's ink as points of a y-up grid with the origin on the baseline, each pixel of the
// bitmap replicated k times each way, and its advance in pixels.
struct GlyphInk {
  std::vector<std::pair<int, int>> points;
  long advance = 0;
};

GlyphInk glyphInk(FT_Face face, FT_UInt index, int k) {
  GlyphInk ink;
  EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    for (unsigned c = 0; c < bitmap.width; ++c) {
      if ((bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + c / 8] & (0x80U >> (c % 8))) ==
          0) {
        continue;
      }
      const int x = slot->bitmap_left + static_cast<int>(c);
      const int y = slot->bitmap_top - static_cast<int>(r) - 1;
      for (int dy = 0; dy < k; ++dy) {
        for (int dx = 0; dx < k; ++dx) ink.points.emplace_back(x * k + dx, y * k + dy);
      }
    }
  }
  std::sort(ink.points.begin(), ink.points.end());
  ink.advance = slot->advance.x / 64 * k;
  return ink;
}

struct GenuineCase {
  const char* file = nullptr;
  int faces = 0;
};

// Every bitmap font of Wine's: the strike as it was chosen before the file was checked, and
// every glyph of the BDF font exactly the file's own as FreeType renders it, magnified.
TEST(ReadWindowsFont, ReadsEveryOneOfWinesBitmapFontsPixelForPixel) {
  const GenuineCase cases[] = {
      {"coue1255.fon", 1}, {"coue1256.fon", 1}, {"coue1257.fon", 1}, {"coure.fon", 1},
      {"couree.fon", 1},   {"coureg.fon", 1},   {"courer.fon", 1},   {"couret.fon", 1},
      {"cvgasys.fon", 2},  {"hvgasys.fon", 1},  {"jsmalle.fon", 1},  {"jvgafix.fon", 1},
      {"jvgasys.fon", 1},  {"smae1255.fon", 1}, {"smae1256.fon", 1}, {"smae1257.fon", 1},
      {"smalle.fon", 1},   {"smallee.fon", 1},  {"smalleg.fon", 1},  {"smaller.fon", 1},
      {"smallet.fon", 1},  {"ssee1255.fon", 3}, {"ssee1256.fon", 3}, {"ssee1257.fon", 3},
      {"ssee874.fon", 3},  {"ssef1255.fon", 2}, {"ssef1256.fon", 2}, {"ssef1257.fon", 2},
      {"ssef874.fon", 2},  {"sserife.fon", 3},  {"sserifee.fon", 2}, {"sserifeg.fon", 3},
      {"sserifer.fon", 3}, {"sserifet.fon", 3}, {"sseriff.fon", 2},  {"sseriffe.fon", 1},
      {"sseriffg.fon", 2}, {"sseriffr.fon", 2}, {"sserifft.fon", 2}, {"svgasys.fon", 2},
      {"vgafix.fon", 1},   {"vgas1255.fon", 1}, {"vgas1256.fon", 1}, {"vgas1257.fon", 1},
      {"vgas874.fon", 1},  {"vgasys.fon", 1},   {"vgasyse.fon", 1},  {"vgasysg.fon", 1},
      {"vgasysr.fon", 1},  {"vgasyst.fon", 1},
  };
  std::size_t tested = 0;
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (const GenuineCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = contents(std::string(kWineFonts) + c.file);
    ASSERT_FALSE(bytes.empty());
    const FontContainer container = readFontContainer(bytes);
    EXPECT_EQ(container.kind, FontContainer::windows);
    EXPECT_EQ(container.fonts.size(), static_cast<std::size_t>(c.faces));
    const ExpectedStrike wanted = expectedStrike(bytes, kFontSize);
    ASSERT_GT(wanted.magnification, 0);
    const WindowsFont font = readBytes(bytes, kFontSize);
    ASSERT_EQ(font.kind, WindowsFont::bitmap);
    EXPECT_EQ(font.face, wanted.face);
    EXPECT_EQ(font.strike.ppem, wanted.ppem);
    const int k = font.strike.magnification;
    EXPECT_EQ(k, wanted.magnification);
    EXPECT_EQ(font.lineHeight, wanted.lineHeight);

    FT_Face file = openMemoryFace(library, bytes, font.face);
    FT_Face bdf = openMemoryFace(library, font.bdf, 0);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(bdf, nullptr);
    EXPECT_EQ(file->num_faces, c.faces);
    ASSERT_EQ(FT_Select_Size(file, 0), 0);
    ASSERT_EQ(FT_Set_Charmap(file, file->charmaps[0]), 0);
    ASSERT_EQ(FT_Set_Pixel_Sizes(bdf, 0, kFontSize), 0);
    FT_WinFNT_HeaderRec header;
    ASSERT_EQ(FT_Get_WinFNT_Header(file, &header), 0);
    // Code 0 of the BDF font is the file's default character, glyph 0.
    std::vector<std::pair<FT_UInt, FT_UInt>> glyphs{{0, FT_Get_Char_Index(bdf, 0)}};
    for (unsigned code = 1; code <= 0xFF; ++code) {
      const FT_UInt index = FT_Get_Char_Index(file, code);
      if (index == 0) continue;
      // Codes stand for the same code points, but for 0x80 to 0x9F of the Windows ANSI set
      // (left out here); other sets have only the ASCII range mapped.
      if (code >= 0x80 && (header.charset != FT_WinFNT_ID_CP1252 || code < 0xA0)) continue;
      glyphs.emplace_back(index, FT_Get_Char_Index(bdf, code));
    }
    for (const auto& [fileIndex, bdfIndex] : glyphs) {
      ASSERT_NE(bdfIndex, 0U) << "glyph " << fileIndex;
      const GlyphInk expected = glyphInk(file, fileIndex, k);
      const GlyphInk got = glyphInk(bdf, bdfIndex, 1);
      EXPECT_EQ(got.points, expected.points) << "glyph " << fileIndex;
      EXPECT_EQ(got.advance, expected.advance) << "glyph " << fileIndex;
      ++tested;
    }
    // The default character alone, as the fallback font reads it: the same glyph on the same
    // metrics as in the whole font, and nothing else.
    FT_Face alone = openMemoryFace(library, font.defaultBdf, 0);
    ASSERT_NE(alone, nullptr);
    ASSERT_EQ(FT_Set_Pixel_Sizes(alone, 0, kFontSize), 0);
    EXPECT_LT(alone->num_glyphs, bdf->num_glyphs);
    EXPECT_EQ(alone->size->metrics.ascender, bdf->size->metrics.ascender);
    EXPECT_EQ(alone->size->metrics.height, bdf->size->metrics.height);
    const GlyphInk single = glyphInk(alone, FT_Get_Char_Index(alone, 0), 1);
    const GlyphInk whole = glyphInk(bdf, FT_Get_Char_Index(bdf, 0), 1);
    EXPECT_EQ(single.points, whole.points);
    EXPECT_EQ(single.advance, whole.advance);
    FT_Done_Face(alone);
    FT_Done_Face(bdf);
    FT_Done_Face(file);
  }
  FT_Done_FreeType(library);
  EXPECT_GE(tested, std::size_t{50} * 95);
}

// Wine's sserife.fon with one field of its container or of an FNT header changed: each
// change is refused before FreeType reads the file, where FreeType would read past a table,
// walk a count it never checks, or draw bytes that are no glyph as one.
TEST(ReadFontContainer, RefusesTablesAndHeadersThatDoNotFitTheFile) {
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  ASSERT_EQ(readFontContainer(sserife).kind, FontContainer::windows);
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
    EXPECT_EQ(readFontContainer(bytes).kind, FontContainer::damaged) << change.what;
    EXPECT_EQ(readBytes(bytes, kFontSize).kind, WindowsFont::none) << change.what;
  }
}

// The loader through the font addon, drawing into memory bitmaps: no display needed.
class WindowsFontLoader : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    ASSERT_TRUE(registerWindowsFontLoader("This is a test"));
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }

  // The pixels that text inks, drawn in white on black at the top left.
  static std::vector<std::pair<int, int>> inkOf(ALLEGRO_FONT* font, const char* text) {
    ALLEGRO_BITMAP* canvas =
        al_create_bitmap(al_get_text_width(font, text) + 8, al_get_font_line_height(font) + 8);
    EXPECT_NE(canvas, nullptr);
    al_set_target_bitmap(canvas);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    al_draw_text(font, al_map_rgb(255, 255, 255), 0, 0, 0, text);
    std::vector<std::pair<int, int>> ink;
    for (int y = 0; y < al_get_bitmap_height(canvas); ++y) {
      for (int x = 0; x < al_get_bitmap_width(canvas); ++x) {
        unsigned char r = 0;
        unsigned char g = 0;
        unsigned char b = 0;
        al_unmap_rgb(al_get_pixel(canvas, x, y), &r, &g, &b);
        if (r != 0 || g != 0 || b != 0) {
          EXPECT_TRUE(r == 255 && g == 255 && b == 255) << x << "," << y;
          ink.emplace_back(x, y);
        }
      }
    }
    al_set_target_bitmap(nullptr);
    al_destroy_bitmap(canvas);
    return ink;
  }
};

TEST_F(WindowsFontLoader, DrawsTheLineAtTheChosenSize) {
  const std::string path = std::string(kWineFonts) + "sserife.fon";
  const ExpectedStrike expected = expectedStrike(contents(path), kFontSize);
  ALLEGRO_FONT* font = al_load_font(path.c_str(), kFontSize, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(al_get_font_line_height(font), expected.lineHeight);
  // As measured: the 16-ppem strike's line is 88 px, times 7.
  EXPECT_EQ(al_get_text_width(font, kText), 616);
  EXPECT_FALSE(inkOf(font, kText).empty());
  al_destroy_font(font);
}

// The default character as FreeType renders it from the file, each pixel repeated k times each
// way: its ink at the top left of a line, and its advance width.
std::pair<std::vector<std::pair<int, int>>, int> defaultCharacterOf(const std::string& bytes,
                                                                    FT_Long index, int k) {
  std::vector<std::pair<int, int>> ink;
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = openMemoryFace(library, bytes, index);
  EXPECT_NE(face, nullptr);
  EXPECT_EQ(FT_Select_Size(face, 0), 0);
  // Glyph 0 of a Windows font is its default character.
  EXPECT_EQ(FT_Load_Glyph(face, 0, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  FT_GlyphSlot slot = face->glyph;
  const int ascent = static_cast<int>(face->size->metrics.ascender / 64);
  for (unsigned r = 0; r < slot->bitmap.rows; ++r) {
    for (unsigned c = 0; c < slot->bitmap.width; ++c) {
      if ((slot->bitmap.buffer[r * static_cast<unsigned>(slot->bitmap.pitch) + c / 8] &
           (0x80U >> (c % 8))) == 0) {
        continue;
      }
      const int x = (slot->bitmap_left + static_cast<int>(c)) * k;
      const int y = (ascent - slot->bitmap_top + static_cast<int>(r)) * k;
      for (int dy = 0; dy < k; ++dy) {
        for (int dx = 0; dx < k; ++dx) ink.emplace_back(x + dx, y + dy);
      }
    }
  }
  const int advance = static_cast<int>(slot->advance.x / 64) * k;
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  std::sort(ink.begin(), ink.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  });
  return {ink, advance};
}

TEST_F(WindowsFontLoader, DrawsACharacterTheFileLacksAsItsDefaultCharacter) {
  const std::string path = std::string(kWineFonts) + "sserife.fon";
  const std::string bytes = contents(path);
  const WindowsFont read = readBytes(bytes, kFontSize);
  ASSERT_EQ(read.kind, WindowsFont::bitmap);
  const auto [expected, advance] =
      defaultCharacterOf(bytes, read.face, expectedStrike(bytes, kFontSize).magnification);
  ASSERT_FALSE(expected.empty());

  ALLEGRO_FONT* font = al_load_font(path.c_str(), kFontSize, 0);
  ASSERT_NE(font, nullptr);
  // U+4E00 and U+0081 are in no range (the file's default character is its code 0x81); the
  // caret is, and draws as itself.
  for (const char* missing : {"\xE4\xB8\x80", "\xC2\x81"}) {
    EXPECT_EQ(al_get_text_width(font, missing), advance);
    EXPECT_EQ(inkOf(font, missing), expected);
  }
  EXPECT_NE(inkOf(font, "^"), expected);
  al_destroy_font(font);
}

// An outline font under a ".fon" name: past the limits it is not loaded, within them it is, and
// its ink for the line is told.
TEST_F(WindowsFontLoader, LoadsOutlineFontsWithinTheLimitsOnly) {
  const std::string dejavu = contents(WIREKIT_DEJAVU_SANS);
  const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "outline-23.fon";
  struct Case {
    std::uint32_t units;
    bool loads;
  };
  for (const Case c : {Case{2048, true}, Case{1024, true}, Case{256, false}, Case{32, false}}) {
    {
      std::ofstream out(path, std::ios::binary);
      const std::string bytes = withUnitsPerEm(dejavu, c.units);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ALLEGRO_FONT* font = al_load_font(path.string().c_str(), 114, 0);
    EXPECT_EQ(font != nullptr, c.loads) << c.units;
    if (font != nullptr) {
      EXPECT_TRUE(lastFontInksLine());
      int x = 0;
      int y = 0;
      int w = 0;
      int h = 0;
      EXPECT_TRUE(al_get_glyph_dimensions(font, 'T', &x, &y, &w, &h));
      EXPECT_GT(w, 0);
      EXPECT_LE(h, 252);
      al_destroy_font(font);
    }
  }
  std::filesystem::remove(path);
}

TEST_F(WindowsFontLoader, TellsTheInkOfABitmapFontsLine) {
  ALLEGRO_FONT* font = al_load_font((std::string(kWineFonts) + "sserife.fon").c_str(), 114, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(lastFontInksLine());
  al_destroy_font(font);
}

TEST_F(WindowsFontLoader, RefusesAFontWithNoStrikeForTheSize) {
  EXPECT_EQ(al_load_font((std::string(kWineFonts) + "sserife.fon").c_str(), 10, 0), nullptr);
  EXPECT_EQ(al_load_font((std::string(kWineFonts) + "no-such-font.fon").c_str(), kFontSize, 0),
            nullptr);
}

}  // namespace
}  // namespace demo
