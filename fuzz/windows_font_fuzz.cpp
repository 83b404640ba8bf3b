// Hands arbitrary bytes to the demo's font loader as a font file at the demo's size, step by
// step as the loader takes them, and checks what it promises: a file classified as a sound
// Windows bitmap font or refused; a strike that fits the size best, within the glyph limits,
// its characters in order with cells of the strike's height; and an Allegro font made from it
// for the demo's line that draws exactly the line's cells, magnified, or the default character
// where the strike lacks one. The fonts are drawn into memory bitmaps: no display is needed.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "bitmap_strike.h"
#include "freetype_handles.h"
#include "glyph_limits.h"
#include "strike_font.h"
#include "windows_font_file.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kSize = 114;
constexpr std::u32string_view kLine = U"This is a test";
constexpr const char* kLineText = "This is a test";

void checkStrike(const demo::WindowsFontFile& file, const demo::BitmapStrike& strike) {
  const int k = strike.magnification();
  check(strike.face >= 0 && static_cast<std::size_t>(strike.face) < file.fonts.size());
  check(strike.strike.ppem > 0 && k > 0);
  check(strike.strike.ppem * k <= kSize && strike.strike.ppem * (k + 1) > kSize);
  for (const demo::FntResource& font : file.fonts) {
    // No other strike reaches a larger em height within the size.
    if (font.ppem > 0 && font.ppem <= kSize) {
      check(font.ppem * (kSize / font.ppem) <= strike.strike.ppem * k);
    }
  }
  check(strike.cellHeight > 0 && strike.lineHeight() <= demo::kMaxGlyphSide);
  check(strike.ascent >= 0 && strike.ascent <= strike.cellHeight);
  check(!strike.characters.empty());
  long long pixels = 0;
  const auto cellOk = [&](const demo::Cell& cell) {
    check(cell.width * k <= demo::kMaxGlyphSide);
    check(cell.ink.size() ==
          static_cast<std::size_t>(cell.width) * static_cast<std::size_t>(strike.cellHeight));
    pixels += static_cast<long long>(cell.width) * k * strike.cellHeight * k;
  };
  for (std::size_t i = 0; i < strike.characters.size(); ++i) {
    check(strike.characters[i].first > 0 && strike.characters[i].second.width > 0);
    check(i == 0 || strike.characters[i - 1].first < strike.characters[i].first);
    cellOk(strike.characters[i].second);
  }
  check(pixels <= demo::kMaxPixels);
  cellOk(strike.defaultCell);
}

// The font draws the line as the strike's cells, magnified; what the line lacks as the default
// character.
void checkFont(const demo::BitmapStrike& strike) {
  ALLEGRO_FONT* font = demo::makeStrikeFont(strike, kLine);
  bool held = false;
  for (const char32_t c : kLine) held = held || &strike.cellFor(c) != &strike.defaultCell;
  if (font == nullptr) {
    check(!held && strike.defaultCell.width == 0);
    return;
  }
  const int k = strike.magnification();
  check(al_get_font_line_height(font) == strike.lineHeight());
  int width = 0;
  for (const char32_t c : kLine) width += strike.cellFor(c).width * k;
  check(al_get_text_width(font, kLineText) == width);
  ALLEGRO_BITMAP* canvas = al_create_bitmap(width, strike.lineHeight());
  check(canvas != nullptr);
  al_set_target_bitmap(canvas);
  al_clear_to_color(al_map_rgba(0, 0, 0, 0));
  al_draw_text(font, al_map_rgb(255, 255, 255), 0, 0, 0, kLineText);
  ALLEGRO_LOCKED_REGION* locked =
      al_lock_bitmap(canvas, ALLEGRO_PIXEL_FORMAT_ABGR_8888, ALLEGRO_LOCK_READONLY);
  check(locked != nullptr);
  int pen = 0;
  for (const char32_t c : kLine) {
    const demo::Cell& cell = strike.cellFor(c);
    for (int y = 0; y < strike.lineHeight(); ++y) {
      const auto* row = static_cast<const std::uint32_t*>(static_cast<const void*>(
          static_cast<const char*>(locked->data) + static_cast<std::ptrdiff_t>(y) * locked->pitch));
      for (int x = 0; x < cell.width * k; ++x) {
        const bool ink = cell.ink[static_cast<std::size_t>((y / k) * cell.width + x / k)] != 0;
        check(row[pen + x] == (ink ? 0xFFFFFFFFU : 0U));
      }
    }
    pen += cell.width * k;
  }
  al_unlock_bitmap(canvas);
  al_set_target_bitmap(nullptr);
  al_destroy_bitmap(canvas);
  demo::destroyStrikeFont(font);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    check(al_init() && al_init_font_addon());
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
    return true;
  }();
  (void)started;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const demo::WindowsFontFile file = demo::classifyFontFile(bytes);
  if (file.kind != demo::FontFileKind::windowsBitmapFont) {
    check(file.fonts.empty());
    return 0;
  }
  check(!file.fonts.empty() && file.fonts.size() <= demo::kMaxFontResources);
  FT_Library library = nullptr;
  check(FT_Init_FreeType(&library) == 0);
  const demo::FreeTypeLibrary owner(library);
  const std::optional<demo::BitmapStrike> strike =
      demo::readBitmapStrike(library, bytes, file, kSize);
  if (!strike) return 0;
  checkStrike(file, *strike);
  if (strike->inksLine(kLine)) checkFont(*strike);
  return 0;
}
