// A bitmap strike as Allegro fonts for one line of text, made straight from its cells: the
// cells of the line's characters magnified into a glyph sheet, from which the font addon grabs a
// bitmap font (al_grab_font_from_bitmap) whose glyphs are those cells, the file's advance widths
// times k wide and the line height tall.
//
// Only the line's characters: every glyph of a font is a bitmap of its magnified cell, made
// when the font is, and all of Wine's sserife.fon at 114 is 1.8 million pixels, which took the
// load 28 ms and the demo to 99 MB (docs/benchmarks.md); the line's are a few per cent of that.
//
// The font addon's bitmap fonts draw their glyph for the missing-glyph character (the caret)
// for every character they lack, or ask their fallback font where they have one. So the
// default character is a second font whose one glyph stands at the caret, set as the first
// one's fallback: it draws the default character for every character the strike lacks, and the
// line is the same on every Allegro version. Ink is exactly the colour the text is drawn in;
// pixels are replicated k times each way, never filtered.
#pragma once

#include <allegro5/allegro_font.h>

#include <string_view>

#include "bitmap_strike.h"

namespace demo {

// The font addon's missing-glyph character, the one code the default character's font holds.
inline constexpr int kMissingGlyphCharacter = '^';

// The strike's font for drawing line: a glyph for each character of the line that the strike
// holds, and the default character for every other character (the font's fallback, or the
// font itself where the strike holds none of the line). Its glyphs are made as the caller's
// new-bitmap settings make bitmaps (video bitmaps on a display). nullptr if neither has a
// glyph (no character of the line held, and a default character of no width) or Allegro
// refuses a bitmap. The caller owns the font and its fallback: destroyStrikeFont destroys
// them together, and the font addon's shutdown destroys whatever is left.
ALLEGRO_FONT* makeStrikeFont(const BitmapStrike& strike, std::u32string_view line);

// Destroys a font from makeStrikeFont and its fallback.
void destroyStrikeFont(ALLEGRO_FONT* font);

}  // namespace demo
