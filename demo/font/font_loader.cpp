// The demo's font, from its file name to an Allegro font, each step once.
#include "font_loader.h"

#include <allegro5/allegro.h>

#include <optional>
#include <utility>

#include "bitmap_strike.h"
#include "font_file.h"
#include "freetype_handles.h"
#include "strike_font.h"
#include "windows_font_file.h"

namespace demo {
namespace {

FontLoad::Status statusOf(FontFile::Status status) {
  switch (status) {
    case FontFile::read: break;
    case FontFile::missing: return FontLoad::missing;
    case FontFile::notRegular: return FontLoad::notRegular;
    case FontFile::unreadable: return FontLoad::unreadable;
    case FontFile::tooLarge: return FontLoad::tooLarge;
  }
  return FontLoad::loaded;
}

// The line's characters; a byte that begins no character counts as one the font lacks, since
// what it draws as is nothing the line can be sure of.
std::u32string decode(std::string_view line) {
  ALLEGRO_USTR_INFO info;
  const ALLEGRO_USTR* text = al_ref_buffer(&info, line.data(), line.size());
  std::u32string characters;
  for (int at = 0;;) {
    const int32_t c = al_ustr_get_next(text, &at);
    if (c == -1) break;
    characters.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return characters;
}

FontLoad::Status load(const char* name, int size, std::string_view line, ALLEGRO_FONT*& font) {
  // The one time the name is resolved: everything after works on these bytes.
  const FontFile file = readFontFile(name);
  if (file.status != FontFile::read) return statusOf(file.status);
  const WindowsFontFile windowsFont = classifyFontFile(file.bytes);
  if (windowsFont.kind == FontFileKind::notWindowsBitmapFont) {
    return FontLoad::notWindowsBitmapFont;
  }
  if (windowsFont.kind != FontFileKind::windowsBitmapFont) return FontLoad::notLoaded;

  std::optional<BitmapStrike> strike;
  {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return FontLoad::notLoaded;
    const FreeTypeLibrary owner(library);
    strike = readBitmapStrike(library, file.bytes, windowsFont, size);
  }
  if (!strike) return FontLoad::notLoaded;
  // The fallback font draws the default character too, so the default character's ink is what
  // every character the strike lacks gets.
  const std::u32string characters = decode(line);
  if (!strike->inksLine(characters)) return FontLoad::noInk;
  font = makeStrikeFont(*strike, characters);
  return font == nullptr ? FontLoad::notLoaded : FontLoad::loaded;
}

}  // namespace

FontLoad loadFont(const char* name, int size, std::string_view line) noexcept {
  FontLoad result;
  try {
    result.status = load(name, size, line, result.font);
    if (result.status != FontLoad::loaded) {
      result.message = describeFontLoad(result.status, name, {}, line);
    }
  } catch (...) {
    // Out of memory, most likely, before the font was made (it is made last).
    result.status = FontLoad::notLoaded;
    result.font = nullptr;
    try {
      result.message = describeFontLoad(result.status, name, {}, line);
    } catch (...) {
      result.message.clear();
    }
  }
  return result;
}

std::string describeFontLoad(FontLoad::Status status, std::string_view name, std::string_view where,
                             std::string_view line) {
  const char* what = nullptr;
  bool replace = true;
  switch (status) {
    case FontLoad::loaded: return {};
    case FontLoad::missing:
      what = where.empty() ? " is missing" : " is not";
      replace = false;
      break;
    case FontLoad::notRegular: what = " is not a file: remove it, or"; break;
    case FontLoad::unreadable: what = " cannot be read: allow reading it, or"; break;
    case FontLoad::tooLarge: what = " is too large for a font:"; break;
    case FontLoad::notWindowsBitmapFont:
      what = " is not a Windows bitmap font (.fon or .fnt):";
      break;
    case FontLoad::notLoaded: what = " is not a font the demo can show:"; break;
    case FontLoad::noInk: what = " has no glyph to draw \""; break;
  }
  const std::string_view file = name.substr(name.find_last_of("/\\") + 1);
  std::string said;
  said.reserve(2 * name.size() + where.size() + line.size() + 96);
  said.append(1, '"').append(name).append(1, '"');
  if (status != FontLoad::missing && !where.empty()) said.append(1, ' ').append(where);
  said.append(what);
  if (status == FontLoad::missing && !where.empty()) said.append(1, ' ').append(where);
  if (status == FontLoad::noInk) said.append(line).append("\" with:");
  if (replace) said.append(" replace it with the ").append(file).append(" that came with the demo");
  return said;
}

}  // namespace demo
