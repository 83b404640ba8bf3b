// Magnifying a strike's cells into a glyph sheet and grabbing bitmap fonts from it.
#include "strike_font.h"

#include <allegro5/allegro.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace demo {
namespace {

// The widest sheet made; a strike's glyphs wrap onto rows of this width. Every display takes
// bitmaps of this size.
constexpr int kSheetWidth = 2048;

// Pixels of the sheet, as ALLEGRO_PIXEL_FORMAT_RGBA_8888 holds them: the border that
// al_grab_font_from_bitmap finds the glyphs by (the colour of the top left pixel, which no
// glyph pixel has, and which the grab makes transparent), clear, and ink.
constexpr std::uint32_t kBorder = 0xFF00FFFFU;
constexpr std::uint32_t kClear = 0x00000000U;
constexpr std::uint32_t kInk = 0xFFFFFFFFU;

struct BitmapCloser {
  void operator()(ALLEGRO_BITMAP* bitmap) const { al_destroy_bitmap(bitmap); }
};
using Bitmap = std::unique_ptr<ALLEGRO_BITMAP, BitmapCloser>;

// Where each glyph's magnified cell lies on the sheet: rows of glyphs left to right, each
// inside a border one pixel wide that it shares with its neighbours.
struct Placed {
  const Cell* cell;
  int x;
  int y;
};

struct Layout {
  std::vector<Placed> glyphs;
  int width = 0;
  int height = 0;
};

Layout layOut(const std::vector<const Cell*>& cells, int k, int glyphHeight) {
  Layout layout;
  int used = 1;
  for (const Cell* cell : cells) used += cell->width * k + 1;
  layout.width = std::min(used, kSheetWidth);
  int x = 1;
  int y = 1;
  for (const Cell* cell : cells) {
    const int width = cell->width * k;
    if (x + width + 1 > layout.width) {
      x = 1;
      y += glyphHeight + 1;
    }
    layout.glyphs.push_back({cell, x, y});
    x += width + 1;
  }
  layout.height = y + glyphHeight + 1;
  return layout;
}

// The sheet of the cells, magnified k times, as a memory bitmap.
Bitmap drawSheet(const std::vector<const Cell*>& cells, int k, int cellHeight) {
  const int glyphHeight = cellHeight * k;
  const Layout layout = layOut(cells, k, glyphHeight);
  ALLEGRO_STATE state;
  al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_RGBA_8888);
  Bitmap sheet(al_create_bitmap(layout.width, layout.height));
  al_restore_state(&state);
  if (sheet == nullptr) return nullptr;
  ALLEGRO_LOCKED_REGION* locked =
      al_lock_bitmap(sheet.get(), ALLEGRO_PIXEL_FORMAT_RGBA_8888, ALLEGRO_LOCK_WRITEONLY);
  if (locked == nullptr) return nullptr;
  const auto row = [&](int y) {
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the locked rows are pixels
    return reinterpret_cast<std::uint32_t*>(static_cast<char*>(locked->data) +
                                            static_cast<std::ptrdiff_t>(y) * locked->pitch);
  };
  const auto width = static_cast<std::size_t>(layout.width);
  for (int y = 0; y < layout.height; ++y) std::fill_n(row(y), width, kBorder);
  for (const Placed& glyph : layout.glyphs) {
    const Cell& cell = *glyph.cell;
    for (int cy = 0; cy < cellHeight; ++cy) {
      std::uint32_t* first = row(glyph.y + cy * k) + glyph.x;
      for (int cx = 0; cx < cell.width; ++cx) {
        const bool ink =
            cell.ink[static_cast<std::size_t>(cy) * static_cast<std::size_t>(cell.width) +
                     static_cast<std::size_t>(cx)] != 0;
        std::fill_n(first + static_cast<std::ptrdiff_t>(cx) * k, k, ink ? kInk : kClear);
      }
      // The other k - 1 rows of the cell's row are copies of the first.
      const auto magnified = static_cast<std::size_t>(cell.width) * static_cast<std::size_t>(k);
      for (int repeat = 1; repeat < k; ++repeat) {
        std::copy_n(first, magnified, row(glyph.y + cy * k + repeat) + glyph.x);
      }
    }
  }
  al_unlock_bitmap(sheet.get());
  return sheet;
}

// A bitmap font of the cells, which stand for the ranges' code points in order.
ALLEGRO_FONT* grabFont(const std::vector<const Cell*>& cells, int k, int cellHeight,
                       const std::vector<int>& ranges) {
  const Bitmap sheet = drawSheet(cells, k, cellHeight);
  if (sheet == nullptr) return nullptr;
  return al_grab_font_from_bitmap(sheet.get(), static_cast<int>(ranges.size() / 2), ranges.data());
}

struct FontDestroyer {
  void operator()(ALLEGRO_FONT* font) const { al_destroy_font(font); }
};

}  // namespace

ALLEGRO_FONT* makeStrikeFont(const BitmapStrike& strike, std::u32string_view line) {
  const int k = strike.magnification();
  std::unique_ptr<ALLEGRO_FONT, FontDestroyer> fallback;
  if (strike.defaultCell.width > 0) {
    fallback.reset(grabFont({&strike.defaultCell}, k, strike.cellHeight,
                            {kMissingGlyphCharacter, kMissingGlyphCharacter}));
    if (fallback == nullptr) return nullptr;
  }
  // The line's characters that the strike holds, once each, in code point order.
  std::u32string points(line);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  std::vector<const Cell*> cells;
  std::vector<int> ranges;
  for (const char32_t point : points) {
    const Cell& cell = strike.cellFor(point);
    if (&cell == &strike.defaultCell) continue;
    cells.push_back(&cell);
    const auto code = static_cast<int>(point);
    if (ranges.empty() || code != ranges.back() + 1) {
      ranges.push_back(code);
      ranges.push_back(code);
    } else {
      ranges.back() = code;
    }
  }
  if (cells.empty()) return fallback.release();
  ALLEGRO_FONT* font = grabFont(cells, k, strike.cellHeight, ranges);
  if (font != nullptr && fallback != nullptr) al_set_fallback_font(font, fallback.release());
  return font;
}

void destroyStrikeFont(ALLEGRO_FONT* font) {
  if (font == nullptr) return;
  ALLEGRO_FONT* fallback = al_get_fallback_font(font);
  al_destroy_font(font);
  if (fallback != nullptr) al_destroy_font(fallback);
}

}  // namespace demo
