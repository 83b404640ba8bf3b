// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// Run it from the folder that holds "sserife.fon"; the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>

namespace {

// One line on stderr for what could not be started; the caller has undone the rest.
int fail(const char* what) {
  std::fprintf(stderr, "demo: %s\n", what);
  return 1;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  // al_init() hands the library its header version and atexit, so the system shuts itself
  // down when the process exits, on every path out of here.
  if (!al_init()) {
    return fail("the Allegro library could not be started");
  }
  al_init_font_addon();
  // After the font addon: starting that one empties the loader table this one registers in.
  al_init_ttf_addon();

  ALLEGRO_DISPLAY* display = al_create_display(640, 480);
  if (display == nullptr) {
    al_shutdown_ttf_addon();
    al_shutdown_font_addon();
    return fail("the 640x480 display could not be created");
  }

  // No loader is registered for ".fon", so every loader is tried in turn; for a file that is
  // not a font one of them can still hand back a font with no glyphs, which is no font at all.
  ALLEGRO_FONT* font = al_load_font("sserife.fon", 114, 0);
  if (font == nullptr || al_get_font_line_height(font) == 0) {
    if (font != nullptr) {
      al_destroy_font(font);
    }
    al_destroy_display(display);
    al_shutdown_ttf_addon();
    al_shutdown_font_addon();
    return fail("\"sserife.fon\" could not be loaded from the current working directory");
  }

  al_draw_text(font, al_map_rgb(255, 255, 255), 10.0, 10.0, 0, "This is a test");
  al_flip_display();
  al_rest(2.0);

  al_destroy_font(font);
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  al_destroy_display(display);
  return 0;
}
