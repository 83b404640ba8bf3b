// Glyph 0 of a BDF font, rendered by FreeType, grabbed into an Allegro bitmap font.
#include "default_character.h"

#include <allegro5/allegro.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "freetype_handles.h"

namespace demo {
namespace {

// Far above any cell of a Windows bitmap font magnified to a size that fits a display.
constexpr int kLargestCell = 4096;

struct BitmapCloser {
  void operator()(ALLEGRO_BITMAP* bitmap) const { al_destroy_bitmap(bitmap); }
};

// Rows are packed eight pixels to a byte with the leftmost in the high bit, so column 10 is tested
// in byte 1 with the mask 0x80 >> 2 = 0x20.
bool inked(const FT_Bitmap& bitmap, unsigned row, unsigned column) {
  const unsigned char* line = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
  return (line[column / 8] & (0x80U >> (column % 8))) != 0;
}

}  // namespace

ALLEGRO_FONT* loadDefaultCharacterFont(std::string_view bdf) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) return nullptr;
  const FreeTypeLibrary library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Memory_Face(library.get(), reinterpret_cast<const FT_Byte*>(bdf.data()),
                         static_cast<FT_Long>(bdf.size()), 0, &rawFace) != 0) {
    return nullptr;
  }
  // Declared after the library, so it is destroyed first on every return below; a face must not
  // outlive its library.
  const FreeTypeFace face(rawFace);
  if (face->num_fixed_sizes < 1 || FT_Select_Size(face.get(), 0) != 0 ||
      FT_Load_Glyph(face.get(), 0, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) {
    return nullptr;
  }
  const FT_GlyphSlotRec_* slot = face->glyph;
  const FT_Bitmap& glyph = slot->bitmap;
  // A glyph without rows passes whatever its pixel mode: it becomes a blank cell as wide as its
  // advance.
  if (glyph.rows > 0 && glyph.pixel_mode != FT_PIXEL_MODE_MONO) return nullptr;
  // FreeType gives these metrics in 64ths of a pixel. With an ascent of 14 and a bitmap_top of 12,
  // the glyph's first row is row 2 of the cell.
  const long ascent = face->size->metrics.ascender / 64;
  const long width = slot->advance.x / 64;
  const long top = ascent - slot->bitmap_top;
  // The cell grows past the line height when the glyph reaches below it: a line of 20 with top 15
  // and 8 rows gives 23.
  const long height =
      std::max<long>(face->size->metrics.height / 64, top + static_cast<long>(glyph.rows));
  // Checked while still long, so the narrowing to int and the border's w + 2 and h + 2 cannot
  // overflow.
  if (width <= 0 || width > kLargestCell || height <= 0 || height > kLargestCell) return nullptr;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);

  // A sheet as al_grab_font_from_bitmap reads one: the glyph's cell inside a border of a
  // colour that no glyph pixel has (the top left pixel's), which the grab turns transparent.
  ALLEGRO_STATE state;
  al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS | ALLEGRO_STATE_TARGET_BITMAP);
  // A memory bitmap can be made and drawn on without a display.
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_ANY_WITH_ALPHA);
  const std::unique_ptr<ALLEGRO_BITMAP, BitmapCloser> sheet(al_create_bitmap(w + 2, h + 2));
  al_restore_state(&state);
  if (sheet == nullptr) return nullptr;

  al_store_state(&state, ALLEGRO_STATE_TARGET_BITMAP);
  al_set_target_bitmap(sheet.get());
  al_clear_to_color(al_map_rgb(255, 0, 255));
  if (al_lock_bitmap(sheet.get(), ALLEGRO_PIXEL_FORMAT_ANY, ALLEGRO_LOCK_READWRITE) == nullptr) {
    al_restore_state(&state);
    return nullptr;
  }
  const ALLEGRO_COLOR clear = al_map_rgba(0, 0, 0, 0);
  const ALLEGRO_COLOR ink = al_map_rgba(255, 255, 255, 255);
  // Only the cell is cleared, which leaves a border one pixel wide; hence the + 1 on each
  // coordinate.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) al_put_pixel(x + 1, y + 1, clear);
  }
  for (unsigned row = 0; row < glyph.rows; ++row) {
    const long y = top + static_cast<long>(row);
    for (unsigned column = 0; column < glyph.width; ++column) {
      const long x = slot->bitmap_left + static_cast<long>(column);
      // Ink outside the cell is dropped, since it would otherwise overwrite the border that marks
      // the glyph's edges.
      if (y < 0 || y >= h || x < 0 || x >= w || !inked(glyph, row, column)) continue;
      al_put_pixel(static_cast<int>(x) + 1, static_cast<int>(y) + 1, ink);
    }
  }
  al_unlock_bitmap(sheet.get());
  al_restore_state(&state);

  // One range, given as its first and last code, both inclusive.
  const int range[] = {kMissingGlyphCharacter, kMissingGlyphCharacter};
  return al_grab_font_from_bitmap(sheet.get(), 1, range);
}

}  // namespace demo
