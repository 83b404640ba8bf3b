#include "strike_font.h"

#include <allegro5/allegro.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bitmap_strike.h"
#include "demo_text.h"
#include "freetype_handles.h"
#include "windows_font_file.h"

namespace demo {
namespace {

constexpr const char* kSserife = "/usr/share/wine/fonts/sserife.fon";

using Ink = std::vector<std::pair<int, int>>;

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The fonts drawn into memory bitmaps: no display needed.
class StrikeFont : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }

  void SetUp() override {
    bytes_ = contents(kSserife);
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    const FreeTypeLibrary owner(library);
    strike_ = readBitmapStrike(library, bytes_, classifyFontFile(bytes_), kFontSize);
    ASSERT_TRUE(strike_);
  }

  // The pixels that text inks, drawn in white on black at the top left, sorted by row.
  static Ink inkOf(ALLEGRO_FONT* font, const char* text) {
    ALLEGRO_BITMAP* canvas =
        al_create_bitmap(al_get_text_width(font, text) + 8, al_get_font_line_height(font) + 8);
    EXPECT_NE(canvas, nullptr);
    al_set_target_bitmap(canvas);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    al_draw_text(font, al_map_rgb(255, 255, 255), 0, 0, 0, text);
    Ink ink;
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

  // The line as the strike's cells draw it, each pixel repeated k times each way, sorted by row.
  Ink expectedInk(std::u32string_view line) const {
    const int k = strike_->magnification();
    Ink ink;
    int pen = 0;
    for (const char32_t c : line) {
      const Cell& cell = strike_->cellFor(c);
      for (int y = 0; y < strike_->cellHeight; ++y) {
        for (int x = 0; x < cell.width; ++x) {
          if (cell.ink[static_cast<std::size_t>(y) * static_cast<std::size_t>(cell.width) +
                       static_cast<std::size_t>(x)] == 0)
            continue;
          for (int dy = 0; dy < k; ++dy) {
            for (int dx = 0; dx < k; ++dx) ink.emplace_back(pen + x * k + dx, y * k + dy);
          }
        }
      }
      pen += cell.width * k;
    }
    std::sort(ink.begin(), ink.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return ink;
  }

  std::string bytes_;
  std::optional<BitmapStrike> strike_;
};

// The 16-ppem strike x 7: the line 616 px wide, its ink exactly the cells' magnified.
TEST_F(StrikeFont, DrawsTheLineMagnifiedPixelForPixel) {
  ALLEGRO_FONT* font = makeStrikeFont(*strike_, U"This is a test");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(al_get_font_line_height(font), strike_->lineHeight());
  EXPECT_EQ(al_get_font_line_height(font), 140);
  EXPECT_EQ(al_get_text_width(font, kText), 616);
  const Ink ink = inkOf(font, kText);
  EXPECT_FALSE(ink.empty());
  EXPECT_EQ(ink, expectedInk(U"This is a test"));
  destroyStrikeFont(font);
}

// U+4E00 and U+0081 are not in the file (its default character is its code 0x81); the caret
// is, and draws as itself; 'Z' is in the file but not in the line the font is made for, and
// draws as the default character.
TEST_F(StrikeFont, DrawsWhatItLacksAsTheDefaultCharacter) {
  const std::u32string line = U"This is a test^\u4E00\u0081";
  ALLEGRO_FONT* font = makeStrikeFont(*strike_, line);
  ASSERT_NE(font, nullptr);
  const Ink missing = expectedInk(std::u32string(1, 0x4E00));
  ASSERT_FALSE(missing.empty());
  EXPECT_EQ(missing, expectedInk(std::u32string(1, 0x81)));
  for (const char* lacking : {"\xE4\xB8\x80", "\xC2\x81", "Z"}) {
    EXPECT_EQ(al_get_text_width(font, lacking), strike_->defaultCell.width * 7) << lacking;
    EXPECT_EQ(inkOf(font, lacking), missing) << lacking;
  }
  EXPECT_EQ(inkOf(font, "^"), expectedInk(U"^"));
  EXPECT_NE(inkOf(font, "^"), missing);
  EXPECT_EQ(inkOf(font, "This is a test^\xE4\xB8\x80"), expectedInk(U"This is a test^\u4E00"));
  destroyStrikeFont(font);
}

// A line of which the strike holds nothing is drawn by the default character's font alone.
TEST_F(StrikeFont, DrawsALineItHoldsNothingOfInTheDefaultCharacter) {
  const std::u32string line = U"\u4E00\u4E01";
  ALLEGRO_FONT* font = makeStrikeFont(*strike_, line);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(al_get_fallback_font(font), nullptr);
  EXPECT_EQ(al_get_font_line_height(font), strike_->lineHeight());
  EXPECT_EQ(inkOf(font, "\xE4\xB8\x80\xE4\xB8\x81"), expectedInk(line));
  destroyStrikeFont(font);

  // With a default character of no width, there is nothing to draw such a line with.
  BitmapStrike blank = *strike_;
  blank.defaultCell = Cell{};
  EXPECT_EQ(makeStrikeFont(blank, line), nullptr);
  font = makeStrikeFont(blank, U"This");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(al_get_fallback_font(font), nullptr);
  EXPECT_EQ(inkOf(font, "This"), expectedInk(U"This"));
  destroyStrikeFont(font);
}

}  // namespace
}  // namespace demo
