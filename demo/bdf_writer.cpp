// Writing a magnified strike as BDF text, one line at a time.
#include "bdf_writer.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace demo {
namespace {

// Where pixel (x, y) of a cell width pixels wide lies in its row-by-row buffer.
std::size_t offset(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

// The smallest box that holds a cell's ink, in cell pixels; empty (width 0) if it has none.
struct InkBox {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

InkBox inkBox(const Cell& cell, int cellHeight) {
  int left = cell.width;
  int right = -1;
  int top = cellHeight;
  int bottom = -1;
  for (int y = 0; y < cellHeight; ++y) {
    for (int x = 0; x < cell.width; ++x) {
      if (cell.ink[offset(x, y, cell.width)] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

class BdfText {
 public:
  // A keyword and the numbers that follow it.
  void line(std::string_view keyword, std::initializer_list<int> numbers = {}) {
    text_ += keyword;
    for (const int number : numbers) {
      text_ += ' ';
      text_ += std::to_string(number);
    }
    text_ += '\n';
  }

  // One glyph of the cell magnified k times, its box trimmed to the ink.
  void glyph(int encoding, const Cell& cell, const BdfStrike& strike) {
    const int k = strike.magnification;
    const InkBox box = inkBox(cell, strike.cellHeight);
    line("STARTCHAR", {encoding});  // named by its code point
    line("ENCODING", {encoding});
    line("DWIDTH", {cell.width * k, 0});
    line("BBX",
         {box.width * k, box.height * k, box.left * k, (strike.ascent - box.top - box.height) * k});
    line("BITMAP");
    const int bits = box.width * k;
    std::string row(static_cast<std::size_t>((bits + 7) / 8) * 2 + 1, '\n');
    for (int y = box.top; y < box.top + box.height; ++y) {
      for (std::size_t byte = 0; 2 * byte + 1 < row.size(); ++byte) {
        unsigned value = 0;
        for (int bit = 0; bit < 8; ++bit) {
          const int x = static_cast<int>(byte) * 8 + bit;
          if (x < bits && cell.ink[offset(box.left + x / k, y, cell.width)] != 0) {
            value |= 0x80U >> bit;
          }
        }
        constexpr const char* kHex = "0123456789ABCDEF";
        row[2 * byte] = kHex[value >> 4];
        row[2 * byte + 1] = kHex[value & 0xFU];
      }
      for (int repeat = 0; repeat < k; ++repeat) text_ += row;
    }
    line("ENDCHAR");
  }

  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

}  // namespace

std::string writeBdf(const BdfStrike& strike, BdfGlyphs glyphs) {
  const int k = strike.magnification;
  // The box that holds every glyph's ink, with the baseline at 0.
  int boxLeft = 0;
  int boxRight = 0;
  int boxBottom = 0;
  int boxTop = 0;
  bool inked = false;
  std::vector<const Cell*> cells{&strike.defaultCell};
  for (const auto& [point, cell] : strike.characters) cells.push_back(&cell);
  for (const Cell* cell : cells) {
    const InkBox box = inkBox(*cell, strike.cellHeight);
    if (box.width == 0) continue;
    const int bottom = strike.ascent - box.top - box.height;
    boxLeft = !inked ? box.left : std::min(boxLeft, box.left);
    boxRight = !inked ? box.left + box.width : std::max(boxRight, box.left + box.width);
    boxBottom = !inked ? bottom : std::min(boxBottom, bottom);
    boxTop = !inked ? bottom + box.height : std::max(boxTop, bottom + box.height);
    inked = true;
  }

  // FreeType picks the one strike when its pixel size is the size asked for; its line
  // height is the ascent and descent together, and glyph 0, which it gives for every code
  // the font lacks, is the one the default character names.
  BdfText bdf;
  bdf.line("STARTFONT 2.1");
  bdf.line("FONT windows-font");
  bdf.line("SIZE", {strike.size, 72, 72});
  bdf.line("FONTBOUNDINGBOX",
           {(boxRight - boxLeft) * k, (boxTop - boxBottom) * k, boxLeft * k, boxBottom * k});
  bdf.line("STARTPROPERTIES", {4});
  bdf.line("PIXEL_SIZE", {strike.size});
  bdf.line("FONT_ASCENT", {strike.ascent * k});
  bdf.line("FONT_DESCENT", {(strike.cellHeight - strike.ascent) * k});
  bdf.line("DEFAULT_CHAR", {0});
  bdf.line("ENDPROPERTIES");
  const bool all = glyphs == BdfGlyphs::all;
  bdf.line("CHARS", {all ? static_cast<int>(strike.characters.size()) + 1 : 1});
  bdf.glyph(0, strike.defaultCell, strike);
  for (const auto& [point, cell] : strike.characters) {
    if (!all) break;
    bdf.glyph(static_cast<int>(point), cell, strike);
  }
  bdf.line("ENDFONT");
  return bdf.take();
}

}  // namespace demo
