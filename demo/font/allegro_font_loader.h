// The font addon's loader for ".fon" and ".fnt" files: a thin adapter that hands al_load_font's
// name and size to loadFont (font_loader.h) and keeps what came of it for the caller to ask.
//
// The font addon calls its loaders with no context of their own, so one AllegroFontLoader at a
// time answers them: the one registered last that still lives. Call everything on the thread
// that loads fonts.
#pragma once

#include <string>

#include "font_loader.h"

namespace demo {

class AllegroFontLoader {
 public:
  // A loader for fonts that are to draw line (UTF-8); it answers once registered.
  explicit AllegroFontLoader(std::string line);
  ~AllegroFontLoader();
  AllegroFontLoader(const AllegroFontLoader&) = delete;
  AllegroFontLoader& operator=(const AllegroFontLoader&) = delete;

  // Registers the loader for ".fon" and ".fnt". Call it after the font addon and the TrueType
  // addon are started (starting the font addon empties its table of loaders); false if the
  // font addon refused it.
  bool registerWithFontAddon();

  // What the last al_load_font of a ".fon" or ".fnt" name came to: its status and, for every
  // status but loaded, the line to say (font stays nullptr here; the font went to the caller).
  // Before the first load, notLoaded with no line.
  const FontLoad& lastLoad() const { return last_; }

 private:
  static ALLEGRO_FONT* load(const char* filename, int size, int flags);

  std::string line_;
  FontLoad last_;
};

}  // namespace demo
