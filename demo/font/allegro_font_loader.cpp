// The font addon's loader callback, passed on to loadFont.
#include "allegro_font_loader.h"

#include <utility>

namespace demo {
namespace {

// The loader that answers the font addon: the callback has no other way to reach it.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
AllegroFontLoader* answering = nullptr;

}  // namespace

AllegroFontLoader::AllegroFontLoader(std::string line) : line_(std::move(line)) {}

AllegroFontLoader::~AllegroFontLoader() {
  if (answering == this) answering = nullptr;
}

bool AllegroFontLoader::registerWithFontAddon() {
  answering = this;
  return al_register_font_loader(".fon", load) && al_register_font_loader(".fnt", load);
}

// The font addon calls this from C, through which no exception can pass; loadFont throws none.
ALLEGRO_FONT* AllegroFontLoader::load(const char* filename, int size, int /*flags*/) {
  if (answering == nullptr) return nullptr;
  FontLoad result = loadFont(filename, size, answering->line_);
  ALLEGRO_FONT* font = std::exchange(result.font, nullptr);
  answering->last_ = std::move(result);
  return font;
}

}  // namespace demo
