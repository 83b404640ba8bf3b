// Handing a Windows bitmap font to the TrueType addon as the BDF font it was rewritten to.
#include "windows_font_loader.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "default_character.h"
#include "font_file.h"
#include "freetype_handles.h"
#include "outline_font.h"
#include "windows_font.h"

namespace demo {
namespace {

// An ALLEGRO_FILE that reads a string it owns; closing the file frees the string. The
// TrueType addon keeps the file open as long as the font lives and closes it with the font,
// so the file also owns what must live exactly as long: the font's fallback font.
struct MemoryFile {
  std::string bytes;
  std::size_t at = 0;
  ALLEGRO_FONT* fallback = nullptr;
};

MemoryFile& memoryOf(ALLEGRO_FILE* file) {
  return *static_cast<MemoryFile*>(al_get_file_userdata(file));
}

bool memoryClose(ALLEGRO_FILE* file) {
  if (memoryOf(file).fallback != nullptr) al_destroy_font(memoryOf(file).fallback);
  delete &memoryOf(file);  // NOLINT(cppcoreguidelines-owning-memory): made in openMemory
  return true;
}

std::size_t memoryRead(ALLEGRO_FILE* file, void* into, std::size_t size) {
  MemoryFile& memory = memoryOf(file);
  const std::size_t count = std::min(size, memory.bytes.size() - memory.at);
  std::memcpy(into, memory.bytes.data() + memory.at, count);
  memory.at += count;
  return count;
}

std::size_t memoryWrite(ALLEGRO_FILE* /*file*/, const void* /*from*/, std::size_t /*size*/) {
  return 0;
}

bool memoryFlush(ALLEGRO_FILE* /*file*/) {
  return true;
}

int64_t memoryTell(ALLEGRO_FILE* file) {
  return static_cast<int64_t>(memoryOf(file).at);
}

bool memorySeek(ALLEGRO_FILE* file, int64_t offset, int whence) {
  MemoryFile& memory = memoryOf(file);
  const auto size = static_cast<int64_t>(memory.bytes.size());
  int64_t base = 0;
  if (whence == ALLEGRO_SEEK_CUR) base = static_cast<int64_t>(memory.at);
  if (whence == ALLEGRO_SEEK_END) base = size;
  if (offset < -base || offset > size - base) return false;
  memory.at = static_cast<std::size_t>(base + offset);
  return true;
}

bool memoryEof(ALLEGRO_FILE* file) {
  const MemoryFile& memory = memoryOf(file);
  return memory.at >= memory.bytes.size();
}

int memoryError(ALLEGRO_FILE* /*file*/) {
  return 0;
}

const char* memoryErrorMessage(ALLEGRO_FILE* /*file*/) {
  return "";
}

void memoryClearError(ALLEGRO_FILE* /*file*/) {}

int memoryUngetc(ALLEGRO_FILE* file, int c) {
  MemoryFile& memory = memoryOf(file);
  if (memory.at == 0) return EOF;
  --memory.at;
  return c;
}

off_t memorySize(ALLEGRO_FILE* file) {
  return static_cast<off_t>(memoryOf(file).bytes.size());
}

const ALLEGRO_FILE_INTERFACE kMemoryInterface = {
    nullptr,          memoryClose,  memoryRead, memoryWrite, memoryFlush,
    memoryTell,       memorySeek,   memoryEof,  memoryError, memoryErrorMessage,
    memoryClearError, memoryUngetc, memorySize,
};

// A file over the bytes, read only, or nullptr.
ALLEGRO_FILE* openMemory(std::string bytes) {
  auto* memory = new MemoryFile{std::move(bytes)};  // NOLINT(cppcoreguidelines-owning-memory)
  ALLEGRO_FILE* file = al_create_file_handle(&kMemoryInterface, memory);
  if (file == nullptr) delete memory;  // NOLINT(cppcoreguidelines-owning-memory)
  return file;
}

// How the file of the last load fared on reading, and whether the font of the last load inks
// the line; the loader's state, with the line it was registered for.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
FontFile::Status lastStatus = FontFile::read;
bool lastInk = true;
std::u32string lineToDraw;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Whether the TrueType addon draws glyph 0 for a character an outline font lacks: up to 5.2.8
// it does, later ones draw nothing there.
constexpr bool kDrawsMissingAsGlyph0 = ALLEGRO_VERSION_INT < AL_ID(5, 2, 9, 0);

// An outline font for the addon, if the line's glyphs fit the limits; records their ink.
ALLEGRO_FONT* loadOutline(FontFile& file, int size, int flags) {
  {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    const FreeTypeLibrary owner(library);
    const FreeTypeFace face = openOutlineFace(library, file.bytes);
    if (!face) return nullptr;
    const OutlineLine line = measureOutlineLine(face.get(), size, lineToDraw);
    if (!line.fits) return nullptr;
    lastInk = line.inked || (kDrawsMissingAsGlyph0 && line.lacksCharacter && line.defaultInked);
  }
  // The addon's own loader would open the name again; it gets the bytes read instead, and
  // no name, so that it looks for no companion file beside it either.
  ALLEGRO_FILE* outline = openMemory(std::move(file.bytes));
  return outline == nullptr ? nullptr : al_load_ttf_font_f(outline, nullptr, size, flags);
}

struct FontDestroyer {
  void operator()(ALLEGRO_FONT* font) const { al_destroy_font(font); }
};

ALLEGRO_FONT* load(const char* filename, int size, int flags) {
  // The one time the name is resolved: everything after works on these bytes.
  FontFile file = readFontFile(filename);
  lastStatus = file.status;
  if (file.status != FontFile::read) return nullptr;

  WindowsFont windowsFont;
  {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    const FreeTypeLibrary owner(library);
    windowsFont = readWindowsFont(library, file.bytes, size);
  }
  if (windowsFont.kind == WindowsFont::outline) return loadOutline(file, size, flags);
  if (windowsFont.kind != WindowsFont::bitmap) return nullptr;
  file.bytes = std::string();
  // The fallback font draws the default character too, so the default character's ink is
  // what every character outside the ranges gets.
  lastInk = inksLine(windowsFont, lineToDraw);
  // Made before the font: the font addon's shutdown destroys fonts newest first, so it reaches
  // the font, whose file destroys the fallback, before the fallback itself. Held here until
  // that file owns it.
  std::unique_ptr<ALLEGRO_FONT, FontDestroyer> fallback(
      loadDefaultCharacterFont(windowsFont.defaultBdf));
  ALLEGRO_FILE* bdf = openMemory(std::move(windowsFont.bdf));
  if (bdf == nullptr) return nullptr;
  ALLEGRO_FONT* fallbackFont = fallback.release();
  memoryOf(bdf).fallback = fallbackFont;
  // Monochrome, so that the addon unpacks the glyphs' one-bit rows into opaque and clear
  // pixels; the advance widths stand as the file gives them.
  ALLEGRO_FONT* font =
      al_load_ttf_font_f(bdf, nullptr, size, ALLEGRO_TTF_MONOCHROME | ALLEGRO_TTF_NO_KERNING);
  if (font != nullptr && fallbackFont != nullptr) al_set_fallback_font(font, fallbackFont);
  return font;
}

// The font addon calls this from C, through which no exception can pass: running out of
// memory, or anything else thrown while the font is read and rewritten, is a font not loaded.
ALLEGRO_FONT* loadWindowsFont(const char* filename, int size, int flags) noexcept {
  lastStatus = FontFile::read;
  lastInk = true;
  try {
    return load(filename, size, flags);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

FontFile::Status lastFontFileStatus() {
  return lastStatus;
}

bool lastFontInksLine() {
  return lastInk;
}

bool registerWindowsFontLoader(std::string_view line) {
  ALLEGRO_USTR_INFO info;
  const ALLEGRO_USTR* text = al_ref_buffer(&info, line.data(), line.size());
  lineToDraw.clear();
  for (int at = 0;;) {
    const int32_t c = al_ustr_get_next(text, &at);
    if (c == -1) break;
    // A byte that begins no character is drawn as nothing that the line can be sure of; it
    // counts as a character the font lacks.
    lineToDraw.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return al_register_font_loader(".fon", loadWindowsFont) &&
         al_register_font_loader(".fnt", loadWindowsFont);
}

}  // namespace demo
