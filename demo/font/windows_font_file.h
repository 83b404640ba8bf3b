// What kind of file a font file is, decided once from its bytes before FreeType sees any of
// them, and where the fonts of a Windows bitmap font file lie.
//
// A Windows bitmap font is a bare FNT resource (version 2.0 or 3.0), or FNT resources in an NE
// file's resource table (type RT_FONT, 0x8008) or a PE file's resource directory (root, type
// RT_FONT = 8, names, languages, data). FreeType walks those tables trusting their counts:
// over a PE root of 65,536 entries its 16-bit counter never ends, and every face it opens
// walks the whole directory again. So every count and offset is checked against the file
// here first, the work bounded by the limits below, and each FNT's header checked against its
// resource. Any other file, an sfnt outline font or a BDF text font among them, is no Windows
// bitmap font and goes to no FreeType driver at all: an outline font cannot be bounded from
// outside FreeType and the TrueType addon (docs/demo.md has the measurements).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace demo {

// The most font resources a file may list; genuine files hold 1 to 6.
inline constexpr std::size_t kMaxFontResources = 64;
// The most entries a PE resource directory may hold, the three levels together; a font file
// holds a few for each font.
inline constexpr std::size_t kMaxDirectoryEntries = 1024;
// The most bytes from an FNT's face name to its end: FreeType copies all of them with the
// name each time it opens the face. No version 2.0 FNT is larger, and genuine fonts keep the
// name last.
inline constexpr std::size_t kMaxFaceNameBytes = 0x10000;

// One FNT resource, as its header and character table describe it.
struct FntResource {
  std::size_t offset = 0;    // in the file
  std::size_t size = 0;      // the FNT's own size, within its resource
  int ppem = 0;              // the strike's em height, worked out as FreeType does
  int pixelHeight = 0;       // the cell height
  int ascent = 0;            // the baseline, in rows below the cell's top
  int maxWidth = 0;          // the widest glyph of the character table
  long long cellPixels = 0;  // the cells of the table's glyphs, width by height, summed
};

enum class FontFileKind {
  windowsBitmapFont,     // a sound one, whose fonts FreeType may be given
  damagedWindowsFont,    // one whose tables or headers do not fit, which it must not be
  notWindowsBitmapFont,  // anything else, outline fonts included
};

struct WindowsFontFile {
  FontFileKind kind = FontFileKind::notWindowsBitmapFont;
  std::vector<FntResource> fonts;  // for a windowsBitmapFont, in FreeType's order of faces
};

// Any bytes: nothing in them is trusted.
WindowsFontFile classifyFontFile(std::string_view bytes);

}  // namespace demo
