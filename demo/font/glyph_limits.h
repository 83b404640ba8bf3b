// How large the glyphs of a strike may be once magnified, so that no font file makes the loader
// allocate more than a few megabytes. Every check of a glyph's size refers to these.
#pragma once

namespace demo {

// A strike whose magnified cells are past this either way is refused: glyphs of a font for a
// 640 x 480 window are far smaller (Wine's sserife.fon at 114 is 140 px tall).
inline constexpr int kMaxGlyphSide = 252;
// Nor one with more pixels than this in all of its magnified cells together, which bounds any
// glyph sheet made of them (16 MB at four bytes a pixel) and keeps the unmagnified cells small.
inline constexpr long long kMaxPixels = 2048LL * 2048LL;

}  // namespace demo
