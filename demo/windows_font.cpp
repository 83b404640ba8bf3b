// Reading a Windows bitmap font's strike through FreeType into glyph sheets.
#include "windows_font.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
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

// A sheet this large in either direction is refused: the font addon makes one texture of
// it, and a glyph magnified past it is no font to show.
constexpr int kMaxSheetSide = 8192;
// Bands of cells wrap at this width, so that a whole character set stays a compact texture.
constexpr int kBandWidth = 2048;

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
  if (advance <= 0 || advance > kMaxSheetSide || bitmap.pixel_mode != FT_PIXEL_MODE_MONO) {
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

// Lays the cells out magnified k times, each framed by separator pixels; an empty sheet if
// it would exceed the largest side allowed.
GlyphSheet layOut(const std::vector<const Cell*>& cells, int cellHeight, int k) {
  GlyphSheet sheet;
  if (cells.empty() || cellHeight > (kMaxSheetSide - 2) / k) return sheet;
  const int height = cellHeight * k;
  // Where each cell goes: x and y of its top-left pixel.
  std::vector<std::pair<int, int>> at;
  at.reserve(cells.size());
  int x = 0;
  int y = 0;
  int width = 0;
  for (const Cell* cell : cells) {
    if (cell->width > (kMaxSheetSide - 2) / k) return sheet;
    const int w = cell->width * k;
    if (x > 0 && x + w + 2 > kBandWidth) {
      x = 0;
      y += height + 1;
      if (y + height + 2 > kMaxSheetSide) return sheet;
    }
    at.emplace_back(x + 1, y + 1);
    x += w + 1;
    width = std::max(width, x + 1);
  }
  sheet.width = width;
  sheet.height = y + height + 2;
  sheet.pixels.assign(
      static_cast<std::size_t>(sheet.width) * static_cast<std::size_t>(sheet.height),
      GlyphSheet::separator);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& cell = *cells[i];
    const auto [left, top] = at[i];
    // Each row of the cell is widened once, then repeated k times.
    const std::size_t w = static_cast<std::size_t>(cell.width) * static_cast<std::size_t>(k);
    for (int sy = 0; sy < cellHeight; ++sy) {
      std::uint8_t* first = &sheet.pixels[offset(left, top + sy * k, sheet.width)];
      const std::uint8_t* source = &cell.ink[offset(0, sy, cell.width)];
      for (int sx = 0; sx < cell.width; ++sx) {
        std::memset(first + static_cast<std::ptrdiff_t>(sx) * k,
                    source[sx] != 0 ? GlyphSheet::ink : GlyphSheet::clear,
                    static_cast<std::size_t>(k));
      }
      for (int ry = 1; ry < k; ++ry) {
        std::memcpy(&sheet.pixels[offset(left, top + sy * k + ry, sheet.width)], first, w);
      }
    }
  }
  return sheet;
}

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

WindowsFont readWindowsFont(FT_Library library, const FT_Open_Args& args, int size) {
  WindowsFont font;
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

  std::vector<const Cell*> cells;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const int point = static_cast<int>(characters[i].first);
    if (i == 0 || point != font.glyphs.ranges.back() + 1) {
      font.glyphs.ranges.push_back(point);
      font.glyphs.ranges.push_back(point);
    } else {
      font.glyphs.ranges.back() = point;
    }
    cells.push_back(&characters[i].second);
  }
  std::vector<int> ranges = std::move(font.glyphs.ranges);
  font.glyphs = layOut(cells, cellHeight, choice.magnification);
  if (font.glyphs.pixels.empty()) return font;
  font.glyphs.ranges = std::move(ranges);

  // Glyph 0 of a Windows font is its default character.
  const Cell defaultCell = renderCell(face.get(), 0, cellHeight, ascent);
  if (defaultCell.width > 0) {
    font.defaultChar = layOut({&defaultCell}, cellHeight, choice.magnification);
  }
  font.kind = WindowsFont::bitmap;
  font.face = faceIndex;
  font.strike = choice;
  font.lineHeight = cellHeight * choice.magnification;
  return font;
}

}  // namespace demo
