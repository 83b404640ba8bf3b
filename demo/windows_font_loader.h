// The font addon's loader for Windows bitmap fonts, ".fon" and ".fnt" files.
//
// A file that FreeType opens as a scalable font goes to the TrueType addon as it stands. A
// Windows bitmap font is drawn from one of its strikes, magnified a whole number of times
// with its pixels replicated (windows_font.h has the rule); ink is exactly the colour the
// text is drawn in. The strike goes to the TrueType addon too, rewritten in memory as a BDF
// font that holds it already magnified, so that glyphs are made only as they are drawn.
// Characters the file lacks draw as its default character. Anything else, and a font with no
// strike for the size (a size of 0 or below included), is not loaded; so is a font that the
// loader runs out of memory on.
//
// The file is read once, whole, from one descriptor (font_file.h), and nothing opens its name
// again: FreeType and the TrueType addon are both given the bytes read.
#pragma once

#include "font_file.h"

namespace demo {

// Registers the loader for ".fon" and ".fnt". Call it after the font addon and the TrueType
// addon are started (starting the font addon empties its table of loaders); false if the
// font addon refused it.
bool registerWindowsFontLoader();

// How the file that the loader was last asked for fared on reading: read once its bytes were
// read (a font may still not have come of them), otherwise why they were not (missing, not a
// regular file, unreadable, too large); read before the first load. al_load_font tells only
// whether a font came back; this tells its caller why not.
FontFile::Status lastFontFileStatus();

}  // namespace demo
