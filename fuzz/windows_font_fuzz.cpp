// Hands arbitrary bytes to the demo's font reader as a font file at the demo's size, as the
// demo's loader does, and checks what a bitmap font it accepts promises: the strike that fits
// the size best, ranges in order that neither overlap nor touch, and a BDF font that FreeType
// reads back as one strike for the size, with the line height, a glyph at each code point of
// the ranges and at code 0, each magnified by whole pixels, within the reader's size limits,
// and the line's ink as that font draws it. An outline font goes through the measure of the
// demo's line; one that fits must render its glyphs within the limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "glyph_limits.h"
#include "outline_font.h"
#include "windows_font.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Whether the glyph at this index loads as a one-bit bitmap magnified k times, with an
// advance width of whole magnified pixels.
bool magnified(FT_Face face, FT_UInt index, int k) {
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  return slot->format == FT_GLYPH_FORMAT_BITMAP &&
         (bitmap.rows == 0 || bitmap.pixel_mode == FT_PIXEL_MODE_MONO) &&
         bitmap.width % static_cast<unsigned>(k) == 0 &&
         bitmap.rows % static_cast<unsigned>(k) == 0 && slot->advance.x > 0 &&
         slot->advance.x % (64L * k) == 0 && slot->bitmap_left % k == 0 &&
         slot->bitmap_top % k == 0;
}

constexpr int kSize = 114;
constexpr std::u32string_view kLine = U"This is a test";

// The glyphs the line draws in a face: each character's own, or glyph 0 where it has none.
std::vector<FT_UInt> lineGlyphs(FT_Face face) {
  std::vector<FT_UInt> glyphs;
  for (const char32_t c : kLine) glyphs.push_back(FT_Get_Char_Index(face, c));
  return glyphs;
}

bool hasInk(const FT_Bitmap& bitmap) {
  if (bitmap.buffer == nullptr) return false;
  const auto pitch = static_cast<std::size_t>(bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch);
  return std::any_of(bitmap.buffer, bitmap.buffer + pitch * bitmap.rows,
                     [](unsigned char b) { return b != 0; });
}

// An outline font that fits renders the line's glyphs and glyph 0 within the limits, and has
// ink of its own exactly where one of the line's glyphs renders some.
void checkOutline(FT_Library library, std::string_view bytes) {
  const demo::FreeTypeFace face = demo::openOutlineFace(library, bytes);
  check(static_cast<bool>(face));
  const demo::OutlineLine line = demo::measureOutlineLine(face.get(), kSize, kLine);
  if (!line.fits) return;
  std::vector<FT_UInt> glyphs = lineGlyphs(face.get());
  glyphs.push_back(0);
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  long long pixels = 0;
  bool inked = false;
  for (const FT_UInt index : glyphs) {
    // A glyph that loads but does not render is drawn as nothing, by the addon too.
    if (FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER) != 0) {
      check(index != 0 || !line.defaultInked);
      continue;
    }
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    check(bitmap.width <= static_cast<unsigned>(demo::kMaxGlyphSide) &&
          bitmap.rows <= static_cast<unsigned>(demo::kMaxGlyphSide));
    pixels += static_cast<long long>(bitmap.width) * bitmap.rows;
    if (index != 0 && hasInk(bitmap)) inked = true;
    if (index == 0) check(hasInk(bitmap) == line.defaultInked);
  }
  check(pixels <= demo::kMaxPixels);
  check(inked == line.inked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    check(FT_Init_FreeType(&made) == 0);
    return made;
  }();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const demo::WindowsFont font = demo::readWindowsFont(library, bytes, kSize);
  if (font.kind == demo::WindowsFont::outline) checkOutline(library, bytes);
  if (font.kind != demo::WindowsFont::bitmap) return 0;

  const int k = font.strike.magnification;
  check(font.face >= 0 && font.strike.index >= 0 && font.strike.ppem > 0 && k > 0);
  check(font.strike.ppem * k <= kSize);
  check(font.strike.ppem * (k + 1) > kSize);
  check(font.lineHeight > 0 && font.lineHeight % k == 0);
  // Within the reader's limits: no glyph past the addon's first glyph page, a few MB of text.
  check(font.lineHeight <= 252 && font.bdf.size() <= std::size_t{4} << 20);
  const std::vector<int>& ranges = font.ranges;
  check(!ranges.empty() && ranges.size() % 2 == 0);
  for (std::size_t i = 0; i < ranges.size(); i += 2) {
    check(ranges[i] > 0 && ranges[i] <= ranges[i + 1]);
    check(i == 0 || ranges[i] > ranges[i - 1] + 1);
  }

  FT_Face face = nullptr;
  check(FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(font.bdf.data()),
                           static_cast<FT_Long>(font.bdf.size()), 0, &face) == 0);
  check(!FT_IS_SCALABLE(face) && face->num_fixed_sizes == 1);
  check(FT_Set_Pixel_Sizes(face, 0, kSize) == 0);
  check(face->size->metrics.height == font.lineHeight * 64L);
  // The code points in order: 0, for the default character, then those of the ranges.
  FT_UInt index = 0;
  FT_ULong point = FT_Get_First_Char(face, &index);
  check(index != 0 && point == 0);
  const bool defaultInk = magnified(face, index, k);
  check(defaultInk || (face->glyph->advance.x == 0 && face->glyph->bitmap.rows == 0));
  for (std::size_t i = 0; i < ranges.size(); i += 2) {
    for (int expected = ranges[i]; expected <= ranges[i + 1]; ++expected) {
      point = FT_Get_Next_Char(face, point, &index);
      check(index != 0 && point == static_cast<FT_ULong>(expected));
      check(magnified(face, index, k));
    }
  }
  FT_Get_Next_Char(face, point, &index);
  check(index == 0);
  // The line has ink where the BDF font draws some for it, the default character (glyph 0)
  // standing for what the font lacks.
  bool inked = false;
  for (const FT_UInt glyph : lineGlyphs(face)) {
    check(FT_Load_Glyph(face, glyph, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0);
    inked = inked || hasInk(face->glyph->bitmap);
  }
  check(inked == demo::inksLine(font, kLine));
  FT_Done_Face(face);
  return 0;
}
