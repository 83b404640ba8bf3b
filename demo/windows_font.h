// Windows bitmap fonts (FNT, and FON files holding them) read through FreeType and written
// out again as a BDF font: every character of one strike, magnified, for the TrueType addon
// to draw through FreeType, which renders only the glyphs drawn.
//
// Size, by this reader's own rule: each strike of every face in the file may be magnified by
// a whole number k >= 1, which gives an em height of the strike's ppem times k; the strike and
// k chosen give the largest em height not above the requested size (the size the TrueType
// addon is asked for is an em height), and of two strikes that reach the same em height the
// larger one. Windows' own choice differs at some sizes: Wine's GDI, for one, goes through the
// cell height and magnifies sserife.fon's 16-ppem strike 6 times at 114, not 7. Pixels are
// replicated k times each way, never filtered, and each glyph keeps the file's advance width
// times k.
//
// Characters: the file's codes are mapped from its character set to Unicode (the Windows
// ANSI set, 1252, in full; the ASCII range for every other set). The file's default
// character stands for every character the file lacks.
//
// Before FreeType reads a Windows font, its container and FNT headers are checked
// (font_container.h); each face is then opened once, by FreeType's Windows-font driver alone.
// The chosen strike's cells, magnified, may be at most 252 px either way and 2048 x 2048 pixels
// in all (glyph_limits.h), checked from the character table before a glyph is rendered. Any
// other file reaches FreeType only if it is a sound sfnt font (outline_font.h), and then only
// its driver.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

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

struct WindowsFont {
  enum Kind { none, outline, bitmap };
  Kind kind = none;
  FT_Long face = -1;    // for a bitmap font, the face in the file whose strike is drawn
  StrikeChoice strike;  // and the strike among those of every face
  int lineHeight = 0;   // the cell height times the magnification
  // The code points of the characters the file holds, in ranges (first and last, inclusive)
  // in order.
  std::vector<int> ranges;
  // Those characters magnified, as a BDF font of one strike whose pixel size is the size
  // asked for, so that FreeType picks it for that size. Each glyph's box is trimmed to its
  // ink. The file's default character is the glyph at code 0 and the font's DEFAULT_CHAR, so
  // FreeType gives it for every character the font lacks (empty if it has no width).
  std::string bdf;
  // The same font with the default character alone, for what needs only that glyph: a few
  // hundred bytes to parse instead of the whole font.
  std::string defaultBdf;
  // The code points of the ranges whose glyphs have ink, in order, and whether the default
  // character has.
  std::vector<int> inked;
  bool defaultInked = false;
};

// Opens the font file's bytes with FreeType, which reads them in place: they must outlive the
// call. An outline font (openOutlineFace) is reported as such and not read further; a file
// that is neither that nor a Windows font goes to no FreeType driver; a sound Windows bitmap
// font with a strike for the size within the limits comes back as a bitmap with its BDF text;
// anything else is none.
WindowsFont readWindowsFont(FT_Library library, std::string_view bytes, int size);

// Whether a bitmap font puts any ink on the line: each character draws its own glyph if the
// ranges hold it, and the default character otherwise.
bool inksLine(const WindowsFont& font, std::u32string_view line);

}  // namespace demo
