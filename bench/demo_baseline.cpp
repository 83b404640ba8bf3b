// The demo's baseline: start the library with the same font and TrueType addons, open the same
// 640x480 display, flip once, and shut down in the demo's order. What this costs is what any
// Allegro program with those addons pays; bench/demo_overhead.sh and bench/demo_font_rss.sh set
// the demo's time and memory against it. With --draw it also draws one bitmap of a glyph's
// size (64 x 140) before the flip: what putting anything on the screen costs (on Mesa's
// software renderer, compiling its first shaders), for scale.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (!al_init() || !al_init_font_addon() || !al_init_ttf_addon()) {
    std::fputs("demo_baseline: the Allegro library and its font addons could not be started\n",
               stderr);
    return 1;
  }
  ALLEGRO_DISPLAY* display = al_create_display(640, 480);
  if (display == nullptr) {
    std::fputs("demo_baseline: the 640x480 display could not be created\n", stderr);
    return 1;
  }
  if (argc > 1 && std::strcmp(argv[1], "--draw") == 0) {
    ALLEGRO_BITMAP* glyph = al_create_bitmap(64, 140);
    if (glyph == nullptr) {
      std::fputs("demo_baseline: the bitmap could not be created\n", stderr);
      return 1;
    }
    al_draw_tinted_bitmap(glyph, al_map_rgb(255, 255, 255), 10, 10, 0);
    al_destroy_bitmap(glyph);
  }
  al_flip_display();
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  al_destroy_display(display);
  return 0;
}
