// Opening an outline font with its one driver, and measuring a line's glyphs by their boxes
// before any is rendered.
#include "outline_font.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "glyph_limits.h"
#include "sfnt_container.h"
#include FT_MODULE_H
#include FT_OUTLINE_H

namespace demo {
namespace {

// The box the glyph loaded in the slot renders to, in whole pixels, as FreeType's renderer
// sizes its bitmap: the outline's control box rounded out to the pixel grid.
struct Box {
  long width = 0;
  long height = 0;
};

Box boxOf(const FT_GlyphSlotRec_& slot) {
  if (slot.format == FT_GLYPH_FORMAT_BITMAP) {
    return {static_cast<long>(slot.bitmap.width), static_cast<long>(slot.bitmap.rows)};
  }
  if (slot.format != FT_GLYPH_FORMAT_OUTLINE || slot.outline.n_points == 0) return {};
  FT_BBox box;
  FT_Outline_Get_CBox(&slot.outline, &box);
  const auto floor = [](FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); };
  const auto ceil = [&](FT_Pos v) { return -floor(-v); };
  return {ceil(box.xMax) - floor(box.xMin), ceil(box.yMax) - floor(box.yMin)};
}

// Whether the glyph, rendered, has a pixel of ink.
bool inked(FT_Face face, FT_UInt index) {
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) return false;
  const FT_Bitmap& bitmap = face->glyph->bitmap;
  const std::size_t bytes =
      static_cast<std::size_t>(bitmap.rows) * static_cast<std::size_t>(std::abs(bitmap.pitch));
  if (bitmap.buffer == nullptr) return false;
  return std::any_of(bitmap.buffer, bitmap.buffer + bytes, [](unsigned char b) { return b != 0; });
}

}  // namespace

FreeTypeFace openOutlineFace(FT_Library library, std::string_view bytes) {
  const char* driver = sfntDriver(readSfntContainer(bytes));
  FT_Module module = driver == nullptr ? nullptr : FT_Get_Module(library, driver);
  if (module == nullptr) return nullptr;
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY | FT_OPEN_DRIVER;
  // FreeType only reads the bytes.
  args.memory_base = reinterpret_cast<const FT_Byte*>(bytes.data());  // NOLINT
  args.memory_size = static_cast<FT_Long>(bytes.size());
  args.driver = module;
  FT_Face face = nullptr;
  if (FT_Open_Face(library, &args, 0, &face) != 0) return nullptr;
  FreeTypeFace owner(face);
  if (!FT_IS_SCALABLE(face)) return nullptr;
  return owner;
}

OutlineLine measureOutlineLine(FT_Face face, int size, std::u32string_view line) {
  OutlineLine measured;
  if (size <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return measured;
  // Glyph 0 first, then each character's own glyph once.
  std::vector<FT_UInt> glyphs{0};
  for (const char32_t c : line) {
    const FT_UInt index = FT_Get_Char_Index(face, c);
    if (index == 0) measured.lacksCharacter = true;
    if (std::find(glyphs.begin(), glyphs.end(), index) == glyphs.end()) glyphs.push_back(index);
  }
  long long pixels = 0;
  for (const FT_UInt index : glyphs) {
    // Loaded as the addon loads it, but not rendered: a glyph past the limits is refused by
    // its box before its bitmap is made.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return measured;
    const Box box = boxOf(*face->glyph);
    if (box.width > kMaxGlyphSide || box.height > kMaxGlyphSide) return measured;
    pixels += static_cast<long long>(box.width) * box.height;
    if (pixels > kMaxPixels) return measured;
  }
  measured.fits = true;
  for (const FT_UInt index : glyphs) {
    if (!inked(face, index)) continue;
    if (index == 0) {
      measured.defaultInked = true;
    } else {
      measured.inked = true;
    }
  }
  return measured;
}

}  // namespace demo
