// Reading a Windows bitmap font's strike through FreeType and writing it out as a BDF font.
#include "windows_font.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include FT_WINFONTS_H

namespace demo {
namespace {

// Code points of 0x80 to 0x9F in the Windows ANSI set (the rest of it is Latin-1); 0 where
// the set has no character.
constexpr std::array<char32_t, 32> kAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// A glyph magnified past this in either direction is refused: the TrueType addon puts each
// on a texture, and it is no font to show.
constexpr int kMaxGlyphSide = 8192;
// Nor are more ink boxes than this many pixels in all written out, which keeps the text
// within a few megabytes.
constexpr long long kMaxPixels = 2048LL * 8192LL;
// FreeType's BDF driver refuses a font with a glyph whose rows take more bytes than this.
constexpr long long kMaxGlyphBytes = 0xFFFF;

// Where pixel (x, y) of an image width pixels wide lies in its row-by-row buffer.
std::size_t offset(int x, int y, int width) {
  return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(x);
}

// The Unicode code point of a code in the font's character set, or 0 where none is mapped.
char32_t toUnicode(FT_Byte charset, unsigned code) {
  if (code < 0x80) return code;
  if (charset != FT_WinFNT_ID_CP1252 || code > 0xFF) return 0;
  return code < 0xA0 ? kAnsiHigh[code - 0x80] : code;
}

struct FaceCloser {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<FT_FaceRec_, FaceCloser>;

Face openFace(FT_Library library, const FT_Open_Args& args, FT_Long index) {
  FT_Face face = nullptr;
  if (FT_Open_Face(library, &args, index, &face) != 0) return nullptr;
  return Face(face);
}

// One glyph of the strike as it stands in the file: advance width by cell height, one byte
// a pixel (1 for ink).
struct Cell {
  int width = 0;
  std::vector<std::uint8_t> ink;
};

// The glyph's cell, or one of width 0 if FreeType cannot render it or it has no advance.
Cell renderCell(FT_Face face, FT_UInt index, int cellHeight, int ascent) {
  Cell cell;
  if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return cell;
  FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const FT_Pos advance = (slot->advance.x + 32) / 64;
  if (advance <= 0 || advance > kMaxGlyphSide || bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
    return cell;
  }
  cell.width = static_cast<int>(advance);
  cell.ink.assign(static_cast<std::size_t>(cell.width) * static_cast<std::size_t>(cellHeight), 0);
  // The pitch steps one row down; with a negative one the buffer starts at the bottom row.
  const std::ptrdiff_t pitch = bitmap.pitch;
  const std::ptrdiff_t rows = bitmap.rows;
  const unsigned char* top = pitch < 0 ? bitmap.buffer - pitch * (rows - 1) : bitmap.buffer;
  for (std::ptrdiff_t r = 0; r < rows; ++r) {
    const std::ptrdiff_t y = ascent - slot->bitmap_top + r;
    if (y < 0 || y >= cellHeight) continue;
    const unsigned char* row = top + r * pitch;
    for (std::ptrdiff_t c = 0; c < static_cast<std::ptrdiff_t>(bitmap.width); ++c) {
      const std::ptrdiff_t x = slot->bitmap_left + c;
      if (x < 0 || x >= cell.width || (row[c / 8] & (0x80U >> (c % 8))) == 0) continue;
      cell.ink[offset(static_cast<int>(x), static_cast<int>(y), cell.width)] = 1;
    }
  }
  return cell;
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

// Writes BDF text, one line at a time.
class BdfWriter {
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

  // One glyph of the cell magnified k times, its box trimmed to the ink; ascent is the
  // cell's baseline, counted in rows from its top.
  void glyph(int encoding, const Cell& cell, int cellHeight, int ascent, int k) {
    const InkBox box = inkBox(cell, cellHeight);
    line("STARTCHAR", {encoding});  // named by its code point
    line("ENCODING", {encoding});
    line("DWIDTH", {cell.width * k, 0});
    line("BBX", {box.width * k, box.height * k, box.left * k, (ascent - box.top - box.height) * k});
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

StrikeChoice chooseStrike(const std::vector<int>& ppems, int size) {
  StrikeChoice best;
  for (std::size_t i = 0; i < ppems.size(); ++i) {
    const int ppem = ppems[i];
    if (ppem <= 0 || ppem > size) continue;
    const int k = size / ppem;
    const int em = ppem * k;
    const int bestEm = best.ppem * best.magnification;
    if (em > bestEm || (em == bestEm && ppem > best.ppem)) {
      best = {static_cast<int>(i), ppem, k};
    }
  }
  return best;
}

WindowsFont readWindowsFont(FT_Library library, std::string_view bytes, int size) {
  WindowsFont font;
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY;
  // FreeType only reads the bytes.
  args.memory_base = reinterpret_cast<const FT_Byte*>(bytes.data());  // NOLINT
  args.memory_size = static_cast<FT_Long>(bytes.size());
  const Face first = openFace(library, args, 0);
  if (!first) return font;
  if (FT_IS_SCALABLE(first.get())) {
    font.kind = WindowsFont::outline;
    return font;
  }

  // Every strike of every face that is a Windows font, with the face and strike it is.
  std::vector<int> ppems;
  std::vector<std::pair<FT_Long, FT_Int>> strikes;
  for (FT_Long index = 0; index < first->num_faces; ++index) {
    const Face face = index == 0 ? nullptr : openFace(library, args, index);
    FT_Face f = index == 0 ? first.get() : face.get();
    FT_WinFNT_HeaderRec header;
    if (f == nullptr || FT_Get_WinFNT_Header(f, &header) != 0) continue;
    for (FT_Int s = 0; s < f->num_fixed_sizes; ++s) {
      ppems.push_back(static_cast<int>((f->available_sizes[s].y_ppem + 32) / 64));
      strikes.emplace_back(index, s);
    }
  }
  const StrikeChoice choice = chooseStrike(ppems, size);
  if (choice.index < 0) return font;
  const auto [faceIndex, strikeIndex] = strikes[static_cast<std::size_t>(choice.index)];

  const Face face = openFace(library, args, faceIndex);
  FT_WinFNT_HeaderRec header;
  if (!face || FT_Get_WinFNT_Header(face.get(), &header) != 0 ||
      FT_Select_Size(face.get(), strikeIndex) != 0 || header.pixel_height == 0) {
    return font;
  }
  // FreeType gives a Windows font one character map (code = glyph index + first char - 1)
  // but does not select it.
  if (face->charmap == nullptr &&
      (face->num_charmaps == 0 || FT_Set_Charmap(face.get(), face->charmaps[0]) != 0)) {
    return font;
  }
  const int cellHeight = header.pixel_height;
  const int ascent = header.ascent;

  // The codes the file holds, each rendered once, in code point order.
  std::vector<std::pair<char32_t, Cell>> characters;
  for (unsigned code = 1; code <= 0xFF; ++code) {
    const char32_t point = toUnicode(header.charset, code);
    const FT_UInt index = FT_Get_Char_Index(face.get(), code);
    if (point == 0 || index == 0) continue;
    Cell cell = renderCell(face.get(), index, cellHeight, ascent);
    if (cell.width > 0) characters.emplace_back(point, std::move(cell));
  }
  std::sort(characters.begin(), characters.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  const int k = choice.magnification;
  // A baseline below the cell is a broken header; the glyphs' boxes would not hold it.
  if (characters.empty() || cellHeight > kMaxGlyphSide / k || ascent > cellHeight) return font;
  // Glyph 0 of a Windows font is its default character.
  const Cell defaultCell = renderCell(face.get(), 0, cellHeight, ascent);
  long long pixels = 0;
  int boxRight = 0;
  int boxTop = 0;
  int boxLeft = 0;
  int boxBottom = 0;
  bool inked = false;
  std::vector<const Cell*> cells{&defaultCell};
  for (const auto& [point, cell] : characters) cells.push_back(&cell);
  for (const Cell* cell : cells) {
    if (cell->width > kMaxGlyphSide / k) return font;
    const InkBox box = inkBox(*cell, cellHeight);
    const long long rows = static_cast<long long>(box.height) * k;
    pixels += static_cast<long long>(box.width) * k * rows;
    if (pixels > kMaxPixels || (box.width * k + 7) / 8 * rows > kMaxGlyphBytes) return font;
    if (box.width == 0) continue;
    const int bottom = ascent - box.top - box.height;
    boxLeft = !inked ? box.left : std::min(boxLeft, box.left);
    boxRight = !inked ? box.left + box.width : std::max(boxRight, box.left + box.width);
    boxBottom = !inked ? bottom : std::min(boxBottom, bottom);
    boxTop = !inked ? bottom + box.height : std::max(boxTop, bottom + box.height);
    inked = true;
  }

  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int point = static_cast<int>(characters[i].first);
    if (i == 0 || point != font.ranges.back() + 1) {
      font.ranges.push_back(point);
      font.ranges.push_back(point);
    } else {
      font.ranges.back() = point;
    }
  }

  // FreeType picks the one strike when its pixel size is the size asked for; its line
  // height is the ascent and descent together, and glyph 0, which it gives for every code
  // the font lacks, is the one the default character names.
  BdfWriter bdf;
  bdf.line("STARTFONT 2.1");
  bdf.line("FONT windows-font");
  bdf.line("SIZE", {size, 72, 72});
  bdf.line("FONTBOUNDINGBOX",
           {(boxRight - boxLeft) * k, (boxTop - boxBottom) * k, boxLeft * k, boxBottom * k});
  bdf.line("STARTPROPERTIES", {4});
  bdf.line("PIXEL_SIZE", {size});
  bdf.line("FONT_ASCENT", {ascent * k});
  bdf.line("FONT_DESCENT", {(cellHeight - ascent) * k});
  bdf.line("DEFAULT_CHAR", {0});
  bdf.line("ENDPROPERTIES");
  bdf.line("CHARS", {static_cast<int>(characters.size()) + 1});
  bdf.glyph(0, defaultCell, cellHeight, ascent, k);
  for (const auto& [point, cell] : characters) {
    bdf.glyph(static_cast<int>(point), cell, cellHeight, ascent, k);
  }
  bdf.line("ENDFONT");
  font.bdf = bdf.take();

  font.kind = WindowsFont::bitmap;
  font.face = faceIndex;
  font.strike = choice;
  font.lineHeight = cellHeight * choice.magnification;
  return font;
}

}  // namespace demo
