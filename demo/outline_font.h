// Outline fonts read through FreeType only as far as the demo draws with them: the face opened
// by the one driver the file's sfnt container names (sfnt_container.h), and the glyphs of one
// line measured at the size asked for before the TrueType addon renders any of them.
#pragma once

#include <string_view>

#include "freetype_handles.h"

namespace demo {

// Face 0 of the bytes, which FreeType reads in place (they must outlive the face), if they are a
// sound sfnt font that its driver opens as a scalable face; nullptr otherwise.
FreeTypeFace openOutlineFace(FT_Library library, std::string_view bytes);

// What the TrueType addon would render of a line at a size, by FreeType's glyph boxes.
struct OutlineLine {
  // Every glyph measured (the line's characters' and glyph 0, the default glyph) is within
  // kMaxGlyphSide either way and all of them within kMaxPixels (glyph_limits.h); false too
  // if the size is 0 or below or a glyph does not load.
  bool fits = false;
  bool inked = false;           // a character of the line has a glyph of its own with ink
  bool lacksCharacter = false;  // a character of the line has none
  bool defaultInked = false;    // glyph 0 has ink
};

// REQUIRES: face from openOutlineFace. Sets the face to the size (in pixels, as the addon does);
// ink is looked at only once the glyphs fit.
OutlineLine measureOutlineLine(FT_Face face, int size, std::u32string_view line);

}  // namespace demo
