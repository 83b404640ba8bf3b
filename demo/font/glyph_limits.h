// How large the glyphs of a strike may be once magnified, so that no font file makes the loader
// allocate more than a few megabytes. Every check of a glyph's size refers to these.
#pragma once

namespace demo {

// A magnified cell past this either way is refused: glyphs of a font for a 640 x 480 window are
// far smaller (Wine's sserife.fon at 114 is 140 px tall), and the glyph sheet the font is made
// from stays a few glyphs tall.
inline constexpr int kMaxGlyphSide = 252;
// Nor are more pixels than this in all of a strike's magnified cells together, which bounds the
// glyph sheet (16 MB at four bytes a pixel).
inline constexpr long long kMaxPixels = 2048LL * 2048LL;

}  // namespace demo
