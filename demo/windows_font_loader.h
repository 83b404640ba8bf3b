// The font addon's loader for Windows bitmap fonts, ".fon" and ".fnt" files.
//
// A file that FreeType opens as a scalable font goes to the TrueType addon as it stands. A
// Windows bitmap font is drawn from one of its strikes, magnified a whole number of times
// with its pixels replicated (windows_font.h has the rule); ink is exactly the colour the
// text is drawn in. The strike goes to the TrueType addon too, rewritten in memory as a BDF
// font that holds it already magnified, so that glyphs are made only as they are drawn.
// Characters the file lacks draw as its default character. Anything else, and a font with no
// strike for the size (a size of 0 or below included), is not loaded.
#pragma once

namespace demo {

// Registers the loader for ".fon" and ".fnt". Call it after the font addon and the TrueType
// addon are started (starting the font addon empties its table of loaders); false if the
// font addon refused it.
bool registerWindowsFontLoader();

}  // namespace demo
