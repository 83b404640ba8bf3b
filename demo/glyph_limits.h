// How large the glyphs that the TrueType addon is handed may be, bitmap strikes and outlines
// alike, so that no font file makes it allocate more than a few megabytes.
#pragma once

namespace demo {

// A glyph past this either way is refused: the TrueType addon caches glyphs on texture pages
// whose side is the power of two at least 16 times the first glyph's side and 4, so up to this
// a page is at most 4096 x 4096 pixels (64 MB), one more makes 8192 x 8192.
inline constexpr int kMaxGlyphSide = 252;
// Nor are more pixels than this in all the glyphs of a font (a strike's magnified cells, an
// outline font's glyphs for the line), which keeps them and the BDF text within a few megabytes.
inline constexpr long long kMaxPixels = 2048LL * 2048LL;

}  // namespace demo
