// Hands arbitrary bytes to the demo's Windows font reader as a font file at the demo's size,
// and checks what a bitmap font it accepts promises: the strike that fits the size best, a
// sheet framed by separator pixels with one cell for each character of its ranges, ranges
// in order that neither overlap nor touch, and a default character of one cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "windows_font.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A sheet of bands of cells, framed by separator pixels; returns how many cells it holds,
// counted by their top-left corners as the font addon finds them.
std::size_t cellsOf(const demo::GlyphSheet& sheet, int lineHeight) {
  check(sheet.width > 2 && sheet.height > lineHeight + 1 &&
        (sheet.height - 1) % (lineHeight + 1) == 0);
  check(sheet.pixels.size() ==
        static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height));
  const auto at = [&sheet](int x, int y) {
    return sheet.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.width) +
                        static_cast<std::size_t>(x)];
  };
  std::size_t cells = 0;
  for (int y = 0; y < sheet.height; ++y) {
    for (int x = 0; x < sheet.width; ++x) {
      const std::uint8_t pixel = at(x, y);
      check(pixel <= demo::GlyphSheet::ink);
      if (x == 0 || y == 0 || x == sheet.width - 1 || y == sheet.height - 1) {
        check(pixel == demo::GlyphSheet::separator);
      } else if (pixel != demo::GlyphSheet::separator &&
                 at(x - 1, y) == demo::GlyphSheet::separator &&
                 at(x, y - 1) == demo::GlyphSheet::separator) {
        ++cells;
      }
    }
  }
  return cells;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    check(FT_Init_FreeType(&made) == 0);
    return made;
  }();
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  args.memory_base = data;
  args.memory_size = static_cast<FT_Long>(size);
  constexpr int kSize = 114;
  const demo::WindowsFont font = demo::readWindowsFont(library, args, kSize);
  if (font.kind != demo::WindowsFont::bitmap) return 0;

  check(font.face >= 0 && font.strike.index >= 0 && font.strike.ppem > 0 &&
        font.strike.magnification > 0);
  check(font.strike.ppem * font.strike.magnification <= kSize);
  check(font.strike.ppem * (font.strike.magnification + 1) > kSize);
  check(font.lineHeight > 0 && font.lineHeight % font.strike.magnification == 0);
  const std::vector<int>& ranges = font.glyphs.ranges;
  check(!ranges.empty() && ranges.size() % 2 == 0);
  std::size_t characters = 0;
  for (std::size_t i = 0; i < ranges.size(); i += 2) {
    check(ranges[i] > 0 && ranges[i] <= ranges[i + 1]);
    check(i == 0 || ranges[i] > ranges[i - 1] + 1);
    characters += static_cast<std::size_t>(ranges[i + 1] - ranges[i] + 1);
  }
  check(cellsOf(font.glyphs, font.lineHeight) == characters);
  if (!font.defaultChar.pixels.empty()) {
    check(font.defaultChar.height == font.lineHeight + 2);
    check(cellsOf(font.defaultChar, font.lineHeight) == 1);
  }
  return 0;
}
