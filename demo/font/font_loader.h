// Loading the demo's font from a file name, from first to last:
//
//   1. the file is read once, whole, from one descriptor (font_file.h); nothing opens its
//      name again;
//   2. its bytes are classified once (windows_font_file.h): a sound Windows bitmap font goes
//      on; a damaged one, or any other file (an outline font included), goes to no FreeType
//      driver and is refused;
//   3. the strike for the size is read from the one face it lies in (bitmap_strike.h), through
//      one FreeType library made for this load and done with before it returns;
//   4. the strike becomes an Allegro font straight from its cells (strike_font.h).
//
// The result says what came of it: the font, or why there is none and the one line that tells
// the user so. Running out of memory, or any other exception, is a font not loaded; nothing is
// thrown.
#pragma once

#include <allegro5/allegro_font.h>

#include <string>
#include <string_view>

namespace demo {

struct FontLoad {
  enum Status {
    loaded,
    missing,               // nothing by that name
    notRegular,            // a directory, FIFO, device, socket
    unreadable,            // no permission, or an error on the open or a read
    tooLarge,              // more than kFontFileLimit bytes (font_file.h)
    notWindowsBitmapFont,  // read, but no Windows bitmap font (.fon or .fnt)
    notLoaded,             // a Windows font that is damaged, past the limits, or has no strike
    noInk,                 // a font whose every character of the line comes out blank
  };
  Status status = notLoaded;
  // For loaded, the font (the caller owns it: destroyStrikeFont in strike_font.h, or the font
  // addon's shutdown); otherwise nullptr.
  ALLEGRO_FONT* font = nullptr;
  // For every other status, the line to say, without the program's name, naming the file as
  // it was named: "NAME is not a file: remove it, ..." and the like (describeFontLoad).
  std::string message;
};

// Loads the font file name for drawing line (UTF-8) at size, an em height in pixels. Needs the
// font addon started; the font's glyphs are made as the caller's new-bitmap settings make
// bitmaps.
FontLoad loadFont(const char* name, int size, std::string_view line) noexcept;

// The line that says why a load came to status and what to do, for the file name, where it
// lies for the user ("in the current folder"; empty where the name says it) and the line it was
// to draw.
std::string describeFontLoad(FontLoad::Status status, std::string_view name, std::string_view where,
                             std::string_view line);

}  // namespace demo
