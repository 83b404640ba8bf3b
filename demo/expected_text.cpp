// Test support for demo_test.py: renders a line of text in one strike of a bitmap font file
// straight through FreeType, each pixel repeated k times each way, and prints it as a plain
// PBM image (1 for ink) of the window's size. It knows nothing of the demo's loader, so the
// window can be checked against it.
//   demo_expected_text FONT PPEM K X Y WIDTH HEIGHT TEXT
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

int usage(const char* why) {
  std::fprintf(stderr, "demo_expected_text: %s\n", why);
  return 2;
}

// The face of the file whose one strike has this ppem, selected, or nullptr.
FT_Face faceWithPpem(FT_Library library, const char* path, long ppem) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, path, -1, &face) != 0) return nullptr;
  const FT_Long faces = face->num_faces;
  FT_Done_Face(face);
  for (FT_Long i = 0; i < faces; ++i) {
    if (FT_New_Face(library, path, i, &face) != 0) continue;
    if (face->num_fixed_sizes == 1 && (face->available_sizes[0].y_ppem + 32) / 64 == ppem &&
        FT_Select_Size(face, 0) == 0 && face->num_charmaps > 0 &&
        FT_Set_Charmap(face, face->charmaps[0]) == 0) {
      return face;
    }
    FT_Done_Face(face);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) return usage("FONT PPEM K X Y WIDTH HEIGHT TEXT");
  const long ppem = std::strtol(argv[2], nullptr, 10);
  const long k = std::strtol(argv[3], nullptr, 10);
  const long originX = std::strtol(argv[4], nullptr, 10);
  const long originY = std::strtol(argv[5], nullptr, 10);
  const long width = std::strtol(argv[6], nullptr, 10);
  const long height = std::strtol(argv[7], nullptr, 10);
  const std::string text = argv[8];
  if (k < 1 || width < 1 || height < 1) return usage("bad numbers");

  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return usage("FreeType did not start");
  FT_Face face = faceWithPpem(library, argv[1], ppem);
  if (face == nullptr) return usage("no face with a strike of that ppem");

  std::vector<std::vector<char>> image(static_cast<std::size_t>(height),
                                       std::vector<char>(static_cast<std::size_t>(width), 0));
  const long ascent = face->size->metrics.ascender / 64;
  long pen = originX;
  for (const char c : text) {
    if (FT_Load_Char(face, static_cast<unsigned char>(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) !=
        0) {
      return usage("a character did not render");
    }
    FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned r = 0; r < bitmap.rows; ++r) {
      for (unsigned col = 0; col < bitmap.width; ++col) {
        if ((bitmap.buffer[r * static_cast<unsigned>(bitmap.pitch) + col / 8] &
             (0x80 >> (col % 8))) == 0) {
          continue;
        }
        const long x = pen + (slot->bitmap_left + static_cast<long>(col)) * k;
        const long y = originY + (ascent - slot->bitmap_top + static_cast<long>(r)) * k;
        for (long dy = 0; dy < k; ++dy) {
          for (long dx = 0; dx < k; ++dx) {
            if (y + dy >= 0 && y + dy < height && x + dx >= 0 && x + dx < width) {
              image[static_cast<std::size_t>(y + dy)][static_cast<std::size_t>(x + dx)] = 1;
            }
          }
        }
      }
    }
    pen += slot->advance.x / 64 * k;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  std::printf("P1\n%ld %ld\n", width, height);
  for (const auto& row : image) {
    for (const char pixel : row) std::putchar(pixel != 0 ? '1' : '0');
    std::putchar('\n');
  }
  return 0;
}
