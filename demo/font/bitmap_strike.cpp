// Reading one strike of a checked Windows bitmap font through FreeType into cells.
#include "bitmap_strike.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "freetype_handles.h"
#include "glyph_limits.h"
#include FT_MODULE_H
#include FT_WINFONTS_H

namespace demo {
namespace {

// Code points of 0x80 to 0x9F in the Windows ANSI set (the rest of it is Latin-1); 0 where
// the set has no character.
constexpr std::array<char32_t, 32> kAnsiHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The Unicode code point of a code in the font's character set, or 0 where none is mapped.
char32_t toUnicode(FT_Byte charset, unsigned code) {
  if (code < 0x80) return code;
  if (charset != FT_WinFNT_ID_CP1252 || code > 0xFF) return 0;
  return code < 0xA0 ? kAnsiHigh[code - 0x80] : code;
}

// The face of the file at index, opened by the Windows-font driver alone, which reads the
// bytes in place.
FreeTypeFace openWindowsFace(FT_Library library, std::string_view bytes, int index) {
  FT_Module driver = FT_Get_Module(library, "winfonts");
  if (driver == nullptr) return nullptr;
  FT_Open_Args args{};
  args.flags = FT_OPEN_MEMORY | FT_OPEN_DRIVER;
  // FreeType only reads the bytes.
  args.memory_base = reinterpret_cast<const FT_Byte*>(bytes.data());  // NOLINT
  args.memory_size = static_cast<FT_Long>(bytes.size());
  args.driver = driver;
  FT_Face face = nullptr;
  if (FT_Open_Face(library, &args, index, &face) != 0) return nullptr;
  return FreeTypeFace(face);
}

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
      cell.ink[static_cast<std::size_t>(y * cell.width + x)] = 1;
    }
  }
  return cell;
}

// Whether the strike's cells, magnified k times, stay within the limits, by the font's
// header and character table alone.
bool withinLimits(const FntResource& font, int k) {
  return font.pixelHeight <= kMaxGlyphSide / k && font.maxWidth <= kMaxGlyphSide / k &&
         font.cellPixels <= kMaxPixels / k / k;
}

// Whether FreeType reads the face as the checked headers describe it: the file's number of
// faces, one strike of the ppem, cell height and baseline worked out from the header.
bool agrees(FT_Face face, const WindowsFontFile& file, const FntResource& font) {
  FT_WinFNT_HeaderRec header;
  return face->num_faces == static_cast<FT_Long>(file.fonts.size()) && face->num_fixed_sizes == 1 &&
         (face->available_sizes[0].y_ppem + 32) / 64 == font.ppem &&
         FT_Get_WinFNT_Header(face, &header) == 0 && header.pixel_height == font.pixelHeight &&
         header.ascent == font.ascent;
}

}  // namespace

bool Cell::inked() const {
  return std::find(ink.begin(), ink.end(), 1) != ink.end();
}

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

std::vector<int> BitmapStrike::ranges() const {
  std::vector<int> ranges;
  for (const auto& [point, cell] : characters) {
    const auto code = static_cast<int>(point);
    if (ranges.empty() || code != ranges.back() + 1) {
      ranges.push_back(code);
      ranges.push_back(code);
    } else {
      ranges.back() = code;
    }
  }
  return ranges;
}

const Cell& BitmapStrike::cellFor(char32_t c) const {
  const auto at = std::lower_bound(
      characters.begin(), characters.end(), c,
      [](const auto& character, char32_t point) { return character.first < point; });
  return at != characters.end() && at->first == c ? at->second : defaultCell;
}

bool BitmapStrike::inksLine(std::u32string_view line) const {
  return std::any_of(line.begin(), line.end(), [&](char32_t c) { return cellFor(c).inked(); });
}

std::optional<BitmapStrike> readBitmapStrike(FT_Library library, std::string_view bytes,
                                             const WindowsFontFile& file, int size) {
  if (file.kind != FontFileKind::windowsBitmapFont) return std::nullopt;
  std::vector<int> ppems;
  for (const FntResource& font : file.fonts) ppems.push_back(font.ppem);
  const StrikeChoice choice = chooseStrike(ppems, size);
  if (choice.index < 0) return std::nullopt;
  const FntResource& font = file.fonts[static_cast<std::size_t>(choice.index)];
  // A baseline below the cell is a broken header; the cells would not hold the glyphs.
  if (!withinLimits(font, choice.magnification) || font.ascent > font.pixelHeight) {
    return std::nullopt;
  }

  const FreeTypeFace face = openWindowsFace(library, bytes, choice.index);
  if (!face || !agrees(face.get(), file, font) || FT_Select_Size(face.get(), 0) != 0) {
    return std::nullopt;
  }
  // FreeType gives a Windows font one character map (code = glyph index + first char - 1)
  // but does not select it.
  if (face->charmap == nullptr &&
      (face->num_charmaps == 0 || FT_Set_Charmap(face.get(), face->charmaps[0]) != 0)) {
    return std::nullopt;
  }
  FT_WinFNT_HeaderRec header;
  if (FT_Get_WinFNT_Header(face.get(), &header) != 0) return std::nullopt;

  BitmapStrike strike;
  strike.face = choice.index;
  strike.strike = choice;
  strike.cellHeight = font.pixelHeight;
  strike.ascent = font.ascent;
  // The codes the file holds, each rendered once, in code point order.
  for (unsigned code = 1; code <= 0xFF; ++code) {
    const char32_t point = toUnicode(header.charset, code);
    const FT_UInt index = FT_Get_Char_Index(face.get(), code);
    if (point == 0 || index == 0) continue;
    Cell cell = renderCell(face.get(), index, strike.cellHeight, strike.ascent);
    if (cell.width > 0) strike.characters.emplace_back(point, std::move(cell));
  }
  if (strike.characters.empty()) return std::nullopt;
  std::sort(strike.characters.begin(), strike.characters.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  // Glyph 0 of a Windows font is its default character.
  strike.defaultCell = renderCell(face.get(), 0, strike.cellHeight, strike.ascent);
  return strike;
}

}  // namespace demo
