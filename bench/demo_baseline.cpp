// The demo's baseline: start the library with the same font and TrueType addons, open the same
// 640x480 display, flip once, and shut down in the demo's order. What this costs is what any
// Allegro program with those addons pays; bench/demo_overhead.sh and bench/demo_font_rss.sh set
// the demo's time and memory against it.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>

int main() {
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
  al_flip_display();
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  al_destroy_display(display);
  return 0;
}
