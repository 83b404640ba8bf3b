// Whether a file is an outline font in the sfnt container, checked before FreeType reads it.
//
// The sfnt signatures are TrueType's 00 01 00 00 and "true", OpenType's "OTTO" with CFF
// outlines, and a collection's "ttcf", of whose fonts the first is the one drawn. A font's
// table directory and every table it lists must lie within the file.
#pragma once

#include <string_view>

namespace demo {

// none: no sound sfnt font; otherwise the FreeType driver that reads it ("truetype" for
// TrueType outlines, "cff" for OpenType's CFF ones), by the first font's signature.
enum class SfntFont { none, trueType, cff };

// Any bytes: nothing in them is trusted.
SfntFont readSfntContainer(std::string_view bytes);

// The name of the FreeType module that reads the font; nullptr for none.
const char* sfntDriver(SfntFont font);

}  // namespace demo
