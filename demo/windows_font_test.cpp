#include "windows_font.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = reinterpret_cast<const FT_Byte*>(bytes.data());
  args.memory_size = static_cast<FT_Long>(bytes.size());
  WindowsFont font = readWindowsFont(library, args, size);
  FT_Done_FreeType(library);
  return font;
}

bool holds(const GlyphSheet& sheet, int point) {
  for (std::size_t i = 0; i + 1 < sheet.ranges.size(); i += 2) {
    if (sheet.ranges[i] <= point && point <= sheet.ranges[i + 1]) return true;
  }
  return false;
}

struct WineCase {
  const char* file = nullptr;
  FT_Long face = -1;
  int ppem = 0;
  int magnification = 0;
  int lineHeight = 0;
  bool ansi = false;  // character set 1252
};

TEST(ReadWindowsFont, PicksTheStrikeAcrossFacesAndMapsTheCharacterSet) {
  const WineCase cases[] = {
      {"sserife.fon", 2, 16, 7, 140, true},  // three faces, cells of 13, 16 and 20
      {"smalle.fon", 0, 9, 12, 132, true},
      {"cvgasys.fon", 0, 16, 7, 112, false},   // two faces, a Chinese character set
      {"sserifer.fon", 2, 16, 7, 140, false},  // Cyrillic
  };
  for (const WineCase& c : cases) {
    SCOPED_TRACE(c.file);
    const WindowsFont font = readBytes(contents(std::string(kWineFonts) + c.file), 114);
    ASSERT_EQ(font.kind, WindowsFont::bitmap);
    EXPECT_EQ(font.face, c.face);
    EXPECT_EQ(font.strike.ppem, c.ppem);
    EXPECT_EQ(font.strike.magnification, c.magnification);
    EXPECT_EQ(font.lineHeight, c.lineHeight);
    const GlyphSheet& sheet = font.glyphs;
    ASSERT_EQ(sheet.pixels.size(), static_cast<std::size_t>(sheet.width * sheet.height));
    EXPECT_EQ(sheet.pixels[0], GlyphSheet::separator);
    EXPECT_LE(sheet.width, 2048);
    for (int point = 0x20; point < 0x7F; ++point) EXPECT_TRUE(holds(sheet, point)) << point;
    EXPECT_EQ(holds(sheet, 0xE9), c.ansi);    // e acute
    EXPECT_EQ(holds(sheet, 0x20AC), c.ansi);  // the euro sign at 0x80
    EXPECT_FALSE(holds(sheet, 0x81));         // no character in 1252
    EXPECT_FALSE(holds(sheet, 0x4E00));
    // One cell, its frame and the full line height.
    EXPECT_EQ(font.defaultChar.height, c.lineHeight + 2);
  }
}

TEST(ReadWindowsFont, TellsOutlinesAndRefusesWhatHasNoStrike) {
  EXPECT_EQ(readBytes(contents(WIREKIT_OUTLINE_FONT), 114).kind, WindowsFont::outline);
  const std::string sserife = contents(std::string(kWineFonts) + "sserife.fon");
  EXPECT_EQ(readBytes(sserife, 10).kind, WindowsFont::none);  // below the 11-ppem strike
  EXPECT_EQ(readBytes(sserife, 0).kind, WindowsFont::none);
  EXPECT_EQ(readBytes(sserife, -114).kind, WindowsFont::none);
  EXPECT_EQ(readBytes("", 114).kind, WindowsFont::none);
  EXPECT_EQ(readBytes(std::string(4096, 'x'), 114).kind, WindowsFont::none);
  for (const std::size_t length : {std::size_t{64}, sserife.size() / 4, sserife.size() / 2}) {
    EXPECT_NE(readBytes(sserife.substr(0, length), 114).kind, WindowsFont::outline) << length;
  }
}

// The loader through the font addon, drawing into memory bitmaps: no display needed.
class WindowsFontLoader : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    ASSERT_TRUE(registerWindowsFontLoader());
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
  ALLEGRO_FONT* font = al_load_font((std::string(kWineFonts) + "sserife.fon").c_str(), 114, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(al_get_font_line_height(font), 140);
  EXPECT_EQ(al_get_text_width(font, "This is a test"), 616);
  EXPECT_FALSE(inkOf(font, "This is a test").empty());
  al_destroy_font(font);
}

TEST_F(WindowsFontLoader, DrawsACharacterTheFileLacksAsItsDefaultCharacter) {
  const std::string path = std::string(kWineFonts) + "sserife.fon";
  const WindowsFont read = readBytes(contents(path), 114);
  ASSERT_EQ(read.kind, WindowsFont::bitmap);
  std::vector<std::pair<int, int>> expected;
  const GlyphSheet& cell = read.defaultChar;
  for (int y = 1; y + 1 < cell.height; ++y) {
    for (int x = 1; x + 1 < cell.width; ++x) {
      if (cell.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(cell.width) +
                      static_cast<std::size_t>(x)] == GlyphSheet::ink) {
        expected.emplace_back(x - 1, y - 1);
      }
    }
  }
  ASSERT_FALSE(expected.empty());

  ALLEGRO_FONT* font = al_load_font(path.c_str(), 114, 0);
  ASSERT_NE(font, nullptr);
  // U+4E00 and U+0081 are in no range; the caret is, and draws as itself.
  for (const char* missing : {"\xE4\xB8\x80", "\xC2\x81"}) {
    EXPECT_EQ(al_get_text_width(font, missing), cell.width - 2);
    EXPECT_EQ(inkOf(font, missing), expected);
  }
  EXPECT_NE(inkOf(font, "^"), expected);
  al_destroy_font(font);
}

TEST_F(WindowsFontLoader, RefusesAFontWithNoStrikeForTheSize) {
  EXPECT_EQ(al_load_font((std::string(kWineFonts) + "sserife.fon").c_str(), 10, 0), nullptr);
  EXPECT_EQ(al_load_font((std::string(kWineFonts) + "no-such-font.fon").c_str(), 114, 0), nullptr);
}

}  // namespace
}  // namespace demo
