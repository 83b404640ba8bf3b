// A strike of a bitmap font written out as BDF text, magnified by a whole number: each pixel
// becomes a square of k by k, and each glyph's box is trimmed to its ink.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace demo {

// One glyph of the strike as it stands in the font: advance width by cell height, one byte a
// pixel (1 for ink), row by row.
struct Cell {
  int width = 0;
  std::vector<std::uint8_t> ink;
};

// A strike to write: its cells share the cell height and the baseline, ascent rows below the
// cell's top.
struct BdfStrike {
  int size = 0;  // the pixel size the font is written for, and so picked at by FreeType
  int cellHeight = 0;
  int ascent = 0;
  int magnification = 1;
  Cell defaultCell;  // written at code 0 and named the font's DEFAULT_CHAR
  std::vector<std::pair<char32_t, Cell>> characters;  // in code point order, none at 0
};

// Which glyphs writeBdf writes: all, or the default character alone under the same header
// (the same metrics and bounding box), for a font that needs only that glyph.
enum class BdfGlyphs { all, defaultOnly };

// REQUIRES: 0 <= ascent <= cellHeight; every cell holds width x cellHeight pixels.
std::string writeBdf(const BdfStrike& strike, BdfGlyphs glyphs = BdfGlyphs::all);

}  // namespace demo
