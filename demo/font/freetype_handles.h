// Owners of FreeType's handles, which give them back on every way out.
#pragma once

#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace demo {

struct FreeTypeDone {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypeLibrary = std::unique_ptr<FT_LibraryRec_, FreeTypeDone>;
using FreeTypeFace = std::unique_ptr<FT_FaceRec_, FreeTypeDone>;

}  // namespace demo
