// The font addon's loader for Windows bitmap fonts, ".fon" and ".fnt" files.
//
// An outline font (an sfnt font that its own FreeType driver opens) goes to the TrueType
// addon as it stands; no other FreeType driver is asked about any file. A
// Windows bitmap font is drawn from one of its strikes, magnified a whole number of times
// with its pixels replicated (windows_font.h has the rule); ink is exactly the colour the
// text is drawn in. The strike goes to the TrueType addon too, rewritten in memory as a BDF
// font that holds it already magnified, so that glyphs are made only as they are drawn.
// Characters the file lacks draw as its default character. Anything else, and a font with no
// strike for the size (a size of 0 or below included), is not loaded; so is a font that the
// loader runs out of memory on.
//
// An outline font goes on only if it is a sound sfnt font (sfnt_container.h) and the glyphs of
// the line it is to draw, and its default glyph, are within the same limits as a magnified
// cell at the size asked for (outline_font.h), measured through FreeType before the addon
// renders any; a size of 0 or below is not loaded for one either.
//
// The file is read once, whole, from one descriptor (font_file.h), and nothing opens its name
// again: FreeType and the TrueType addon are both given the bytes read.
//
// A bitmap font file is hostile until checked (font_container.h, windows_font.h), and not
// loaded if any of it does not fit, before FreeType reads it: an NE resource table or PE
// resource directory whose counts or offsets run past the file, as FreeType's Windows-font
// driver walks them unchecked (a PE root of 65,536 entries keeps it looping for good); more
// than 64 fonts or 1,024 directory entries in the file, as each face FreeType opens walks
// every entry again; an FNT header that does not fit its resource, or whose face name does not
// end within 64 KiB of the font's end, as FreeType copies all of that with the name; a default
// character outside the character table, which would draw bytes that are no glyph. Nor is a
// strike whose cells, magnified, are over 252 px either way, past which the TrueType addon
// caches glyphs on pages of 8192 x 8192 pixels, or over 2048 x 2048 pixels in all: the
// limits are checked from the character table before a glyph is rendered, so that no file
// makes the loader take more than a few megabytes.
#pragma once

#include <string_view>

#include "font_file.h"

namespace demo {

// Registers the loader for ".fon" and ".fnt", for fonts that are to draw line (UTF-8). Call it
// after the font addon and the TrueType addon are started (starting the font addon empties its
// table of loaders); false if the font addon refused it.
bool registerWindowsFontLoader(std::string_view line);

// How the file that the loader was last asked for fared on reading: read once its bytes were
// read (a font may still not have come of them), otherwise why they were not (missing, not a
// regular file, unreadable, too large); read before the first load. al_load_font tells only
// whether a font came back; this tells its caller why not.
FontFile::Status lastFontFileStatus();

// Whether the font that the loader last loaded puts any ink on the line it was registered for:
// false when every character of it comes out blank, whether as the file's own glyph, its
// default character, or what the fallback font draws for a character the file lacks. True
// until a font has loaded.
bool lastFontInksLine();

}  // namespace demo
