#include "bitmap_strike.h"

#include <gtest/gtest.h>
#include FT_WINFONTS_H

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo_text.h"
#include "freetype_handles.h"
#include "windows_font_file.h"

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

// The strike of the bytes for the size, read as the loader reads it.
std::optional<BitmapStrike> readBytes(const std::string& bytes, int size) {
  FT_Library library = nullptr;
  EXPECT_EQ(FT_Init_FreeType(&library), 0);
  const FreeTypeLibrary owner(library);
  return readBitmapStrike(library, bytes, classifyFontFile(bytes), size);
}

bool holds(const BitmapStrike& strike, int point) {
  const std::vector<int> ranges = strike.ranges();
  for (std::size_t i = 0; i + 1 < ranges.size(); i += 2) {
    if (ranges[i] <= point && point <= ranges[i + 1]) return true;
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

TEST(ReadBitmapStrike, PicksTheStrikeAcrossFacesAndMapsTheCharacterSet) {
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
    const std::optional<BitmapStrike> strike = readBytes(bytes, kFontSize);
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->face, expected.face);
    EXPECT_EQ(strike->strike.ppem, expected.ppem);
    EXPECT_EQ(strike->magnification(), expected.magnification);
    EXPECT_EQ(strike->lineHeight(), expected.lineHeight);
    for (int point = 0x20; point < 0x7F; ++point) EXPECT_TRUE(holds(*strike, point)) << point;
    EXPECT_EQ(holds(*strike, 0xE9), c.ansi);    // e acute
    EXPECT_EQ(holds(*strike, 0x20AC), c.ansi);  // the euro sign at 0x80
    EXPECT_FALSE(holds(*strike, 0x81));         // no character in 1252
    EXPECT_FALSE(holds(*strike, 0x4E00));
    // The characters in code point order, each once, with a cell of the strike's height.
    for (std::size_t i = 0; i < strike->characters.size(); ++i) {
      const auto& [point, cell] = strike->characters[i];
      const auto code = static_cast<unsigned>(point);
      EXPECT_TRUE(i == 0 || strike->characters[i - 1].first < point) << code;
      EXPECT_GT(cell.width, 0) << code;
      EXPECT_EQ(cell.ink.size(), static_cast<std::size_t>(cell.width * strike->cellHeight));
    }
    // The ranges in order, neither overlapping nor touching.
    const std::vector<int> ranges = strike->ranges();
    ASSERT_FALSE(ranges.empty());
    for (std::size_t i = 0; i < ranges.size(); i += 2) {
      EXPECT_LE(ranges[i], ranges[i + 1]);
      EXPECT_TRUE(i == 0 || ranges[i] > ranges[i - 1] + 1);
    }
  }
}

TEST(ReadBitmapStrike, RefusesWhatHasNoStrikeAndWhatIsNoWindowsBitmapFont) {
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  EXPECT_TRUE(readBytes(sserife, kFontSize));
  EXPECT_FALSE(readBytes(sserife, 10));  // below the 11-ppem strike
  EXPECT_FALSE(readBytes(sserife, 0));
  EXPECT_FALSE(readBytes(sserife, -kFontSize));
  EXPECT_FALSE(readBytes("", kFontSize));
  EXPECT_FALSE(readBytes(std::string(4096, 'x'), kFontSize));
  EXPECT_FALSE(readBytes(contents(WIREKIT_OUTLINE_FONT), kFontSize));
  for (const std::size_t length : {std::size_t{64}, sserife.size() / 4, sserife.size() / 2}) {
    EXPECT_FALSE(readBytes(sserife.substr(0, length), kFontSize)) << length;
  }
  // A file that its classification does not call sound is not read, whatever its bytes.
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const FreeTypeLibrary owner(library);
  WindowsFontFile damaged = classifyFontFile(sserife);
  damaged.kind = FontFileKind::damagedWindowsFont;
  EXPECT_FALSE(readBitmapStrike(library, sserife, damaged, kFontSize));
}

// A cell of the given width and the strike's height of 2, inked or blank.
Cell cellOf(int width, bool inked) {
  return {width, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * 2, inked ? 1 : 0)};
}

TEST(InksLine, TheDefaultCharacterInksWhatTheStrikeLacks) {
  BitmapStrike strike;
  strike.cellHeight = 2;
  for (const char32_t point : {U' ', U'T', U'a', U'e', U'h', U'i', U's', U't', U'\u00E9'}) {
    strike.characters.emplace_back(point, cellOf(3, point != U' '));
  }
  strike.defaultCell = cellOf(3, false);
  EXPECT_TRUE(strike.inksLine(U"This is a test"));
  EXPECT_TRUE(strike.inksLine(U"  \u00E9"));
  EXPECT_FALSE(strike.inksLine(U"   "));                        // held, blank
  EXPECT_FALSE(strike.inksLine(std::u32string{0x4E00, 0x81}));  // not held, the default blank
  EXPECT_FALSE(strike.inksLine(U""));
  EXPECT_EQ(&strike.cellFor(0x4E00), &strike.defaultCell);
  EXPECT_EQ(&strike.cellFor(U'T'), &strike.characters[1].second);
  strike.defaultCell = cellOf(3, true);
  EXPECT_TRUE(strike.inksLine(U"\u4E00"));
  EXPECT_FALSE(strike.inksLine(U"   "));
}

// A glyph's ink as (x, y) in its cell, the cell's top at the face's ascent above the baseline,
// as FreeType renders it from the file, and its advance in pixels.
std::pair<std::vector<std::pair<int, int>>, int> glyphInk(FT_Face face, FT_UInt index, int ascent,
                                                          int cellHeight) {
  std::vector<std::pair<int, int>> ink;
  EXPECT_EQ(FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO), 0);
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int advance = static_cast<int>(slot->advance.x / 64);
  for (unsigned r = 0; r < bitmap.rows; ++r) {
    for (unsigned c = 0; c < bitmap.width; ++c) {
      if ((bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + c / 8] & (0x80U >> (c % 8))) ==
          0) {
        continue;
      }
      const int x = slot->bitmap_left + static_cast<int>(c);
      const int y = ascent - slot->bitmap_top + static_cast<int>(r);
      if (x >= 0 && x < advance && y >= 0 && y < cellHeight) ink.emplace_back(x, y);
    }
  }
  std::sort(ink.begin(), ink.end());
  return {ink, advance};
}

std::vector<std::pair<int, int>> inkOf(const Cell& cell, int cellHeight) {
  std::vector<std::pair<int, int>> ink;
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cell.width; ++x) {
      if (cell.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(cell.width) +
                   static_cast<std::size_t>(x)] != 0)
        ink.emplace_back(x, y);
    }
  }
  std::sort(ink.begin(), ink.end());
  return ink;
}

struct GenuineCase {
  const char* file = nullptr;
  int faces = 0;
};

// Every bitmap font of Wine's: the strike as it was chosen before the file was checked, and
// every cell exactly the file's own glyph as FreeType renders it, the default character too.
TEST(ReadBitmapStrike, ReadsEveryOneOfWinesBitmapFontsPixelForPixel) {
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
    const WindowsFontFile file = classifyFontFile(bytes);
    EXPECT_EQ(file.kind, FontFileKind::windowsBitmapFont);
    EXPECT_EQ(file.fonts.size(), static_cast<std::size_t>(c.faces));
    const ExpectedStrike wanted = expectedStrike(bytes, kFontSize);
    ASSERT_GT(wanted.magnification, 0);
    const std::optional<BitmapStrike> strike = readBitmapStrike(library, bytes, file, kFontSize);
    ASSERT_TRUE(strike);
    EXPECT_EQ(strike->face, wanted.face);
    EXPECT_EQ(strike->strike.ppem, wanted.ppem);
    EXPECT_EQ(strike->magnification(), wanted.magnification);
    EXPECT_EQ(strike->lineHeight(), wanted.lineHeight);

    FT_Face face = openMemoryFace(library, bytes, strike->face);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->num_faces, c.faces);
    ASSERT_EQ(FT_Select_Size(face, 0), 0);
    ASSERT_EQ(FT_Set_Charmap(face, face->charmaps[0]), 0);
    FT_WinFNT_HeaderRec header;
    ASSERT_EQ(FT_Get_WinFNT_Header(face, &header), 0);
    const int ascent = static_cast<int>(face->size->metrics.ascender / 64);
    // Glyph 0 is the file's default character.
    std::vector<std::pair<FT_UInt, const Cell*>> glyphs{{0, &strike->defaultCell}};
    for (unsigned code = 1; code <= 0xFF; ++code) {
      const FT_UInt index = FT_Get_Char_Index(face, code);
      if (index == 0) continue;
      // Codes stand for the same code points, but for 0x80 to 0x9F of the Windows ANSI set
      // (left out here); other sets have only the ASCII range mapped.
      if (code >= 0x80 && (header.charset != FT_WinFNT_ID_CP1252 || code < 0xA0)) continue;
      const Cell& cell = strike->cellFor(code);
      ASSERT_NE(&cell, &strike->defaultCell) << "code " << code;
      glyphs.emplace_back(index, &cell);
    }
    for (const auto& [index, cell] : glyphs) {
      const auto [expected, advance] = glyphInk(face, index, ascent, strike->cellHeight);
      EXPECT_EQ(inkOf(*cell, strike->cellHeight), expected) << "glyph " << index;
      EXPECT_EQ(cell->width, advance) << "glyph " << index;
      ++tested;
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  EXPECT_GE(tested, std::size_t{50} * 95);
}

}  // namespace
}  // namespace demo
