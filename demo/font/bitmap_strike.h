// One strike of a Windows bitmap font, read through FreeType as cells of pixels: every
// character of the file, at its Unicode code point, and the file's default character.
//
// Size, by this reader's own rule: each strike of every face in the file may be magnified by
// a whole number k >= 1, which gives an em height of the strike's ppem times k; the strike and
// k chosen give the largest em height not above the requested size (the size the font addon is
// asked for is an em height), and of two strikes that reach the same em height the larger one.
// Windows' own choice differs at some sizes: Wine's GDI, for one, goes through the cell height
// and magnifies sserife.fon's 16-ppem strike 6 times at 114, not 7.
//
// Characters: the file's codes are mapped from its character set to Unicode (the Windows
// ANSI set, 1252, in full; the ASCII range for every other set). The file's default
// character stands for every character the file lacks.
//
// The strike is chosen from the FNT headers that classifyFontFile checked (windows_font_file.h),
// and only its face is opened, once, by FreeType's Windows-font driver alone; FreeType must
// agree with the headers on the faces and the strike. The chosen strike's cells, magnified, are
// held to the limits of glyph_limits.h, checked from the character table before a glyph is
// rendered.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "windows_font_file.h"

namespace demo {

// A strike chosen from a list: its place in the list, its ppem, and the magnification.
struct StrikeChoice {
  int index = -1;
  int ppem = 0;
  int magnification = 0;
};

// The strike and magnification for the requested size among the strikes' ppems; index -1 if
// no strike fits (the size is below every strike, or none has a ppem).
StrikeChoice chooseStrike(const std::vector<int>& ppems, int size);

// One glyph as it stands in the font, unmagnified: advance width by cell height, one byte a
// pixel (1 for ink), row by row.
struct Cell {
  int width = 0;
  std::vector<std::uint8_t> ink;

  bool inked() const;
};

struct BitmapStrike {
  int face = -1;        // the face in the file whose strike it is
  StrikeChoice strike;  // and the strike among those of every face
  int cellHeight = 0;   // unmagnified, as the cells are
  int ascent = 0;       // the baseline, in rows below the cell's top
  Cell defaultCell;     // glyph 0, the file's default character; width 0 if it has none
  // The characters the file holds, in code point order, each with a width above 0.
  std::vector<std::pair<char32_t, Cell>> characters;

  int magnification() const { return strike.magnification; }
  int lineHeight() const { return cellHeight * strike.magnification; }
  // The code points of the characters, in ranges (first and last, inclusive) in order.
  std::vector<int> ranges() const;
  // The cell that draws a character: its own, or the default character's.
  const Cell& cellFor(char32_t c) const;
  // Whether the line gets any ink: each character draws its own cell or the default one.
  bool inksLine(std::u32string_view line) const;
};

// The strike for the size of a file that classifyFontFile found a sound Windows bitmap font,
// read from its bytes, which FreeType reads in place during the call. Nothing if no strike
// fits the size, its cells magnified are past the limits, FreeType disagrees with the headers,
// or no character has a width.
std::optional<BitmapStrike> readBitmapStrike(FT_Library library, std::string_view bytes,
                                             const WindowsFontFile& file, int size);

}  // namespace demo
