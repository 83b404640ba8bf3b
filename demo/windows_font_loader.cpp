// Turning the glyph sheets of a Windows bitmap font into an Allegro font.
#include "windows_font_loader.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "windows_font.h"

namespace demo {
namespace {

// The sheet's pixels as the font addon reads them, by GlyphSheet::Pixel: the separator is
// the colour of the top-left pixel, which it then makes transparent; a cell's clear pixels
// are transparent and its ink is opaque white, which the text's colour tints.
constexpr std::uint32_t kColours[] = {0xFF00FFFFU, 0, 0xFFFFFFFFU};

// A memory bitmap of the sheet, or nullptr.
ALLEGRO_BITMAP* sheetBitmap(const GlyphSheet& sheet) {
  ALLEGRO_STATE state;
  al_store_state(&state, ALLEGRO_STATE_NEW_BITMAP_PARAMETERS);
  al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  al_set_new_bitmap_format(ALLEGRO_PIXEL_FORMAT_RGBA_8888);
  ALLEGRO_BITMAP* bitmap = al_create_bitmap(sheet.width, sheet.height);
  al_restore_state(&state);
  if (bitmap == nullptr) return nullptr;
  ALLEGRO_LOCKED_REGION* region =
      al_lock_bitmap(bitmap, ALLEGRO_PIXEL_FORMAT_RGBA_8888, ALLEGRO_LOCK_WRITEONLY);
  if (region == nullptr) {
    al_destroy_bitmap(bitmap);
    return nullptr;
  }
  for (int y = 0; y < sheet.height; ++y) {
    auto* row =
        static_cast<unsigned char*>(region->data) + static_cast<std::ptrdiff_t>(y) * region->pitch;
    const std::uint8_t* source =
        &sheet.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width)];
    for (int x = 0; x < sheet.width; ++x) {
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * 4, &kColours[source[x]], 4);
    }
  }
  al_unlock_bitmap(bitmap);
  return bitmap;
}

ALLEGRO_FONT* grab(const GlyphSheet& sheet, const int* ranges, int count) {
  ALLEGRO_BITMAP* bitmap = sheetBitmap(sheet);
  if (bitmap == nullptr) return nullptr;
  ALLEGRO_FONT* font = al_grab_font_from_bitmap(bitmap, count, ranges);
  al_destroy_bitmap(bitmap);
  return font;
}

ALLEGRO_FONT* loadWindowsFont(const char* filename, int size, int flags) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  FT_Open_Args args{};
  args.flags = FT_OPEN_PATHNAME;
  // FreeType takes the name as a mutable string but only reads it.
  args.pathname = const_cast<char*>(filename);  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  const WindowsFont windowsFont = readWindowsFont(library, args, size);
  FT_Done_FreeType(library);

  if (windowsFont.kind == WindowsFont::outline) return al_load_ttf_font(filename, size, flags);
  if (windowsFont.kind != WindowsFont::bitmap) return nullptr;
  const std::vector<int>& ranges = windowsFont.glyphs.ranges;
  ALLEGRO_FONT* font = grab(windowsFont.glyphs, ranges.data(), static_cast<int>(ranges.size() / 2));
  if (font == nullptr || windowsFont.defaultChar.pixels.empty()) return font;
  // A character that no range holds goes to the fallback font, which draws its own missing
  // character for it: the caret, which here is the file's default character.
  const int caret[] = {'^', '^'};
  ALLEGRO_FONT* fallback = grab(windowsFont.defaultChar, caret, 1);
  if (fallback == nullptr) {
    al_destroy_font(font);
    return nullptr;
  }
  al_set_fallback_font(font, fallback);
  return font;
}

}  // namespace

bool registerWindowsFontLoader() {
  return al_register_font_loader(".fon", loadWindowsFont) &&
         al_register_font_loader(".fnt", loadWindowsFont);
}

}  // namespace demo
