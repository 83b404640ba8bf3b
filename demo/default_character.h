// The default character of a bitmap font as a fallback font of its own.
//
// The TrueType addon draws FreeType's glyph 0 for a character the BDF font lacks, which is
// where the BDF font holds the file's default character, up to Allegro 5.2.8; from 5.2.9 on it
// draws nothing there and asks the font's fallback font instead. Allegro's bitmap fonts draw
// their glyph for the font addon's missing-glyph character (the caret) for every character they
// lack, so a bitmap font whose one glyph is the default character, at that code, draws it for
// every character: set as the fallback, it gives the same line on every version.
#pragma once

#include <allegro5/allegro_font.h>

#include <string_view>

namespace demo {

// The font addon's missing-glyph character, the one code the fallback font holds.
inline constexpr int kMissingGlyphCharacter = '^';

// A bitmap font whose glyph is glyph 0 of the BDF font's strike, as the TrueType addon places
// its glyphs (the line's top at the strike's ascent above the baseline) in a cell as wide as its
// advance; nullptr if the glyph has no width, the cell is too large, or Allegro refuses it.
// The caller owns it; the BDF text need not outlive the call.
ALLEGRO_FONT* loadDefaultCharacterFont(std::string_view bdf);

}  // namespace demo
