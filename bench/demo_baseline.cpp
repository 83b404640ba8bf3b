// The demo's baseline: start the library, open the same 640x480 display, flip once, close.
// What this costs is what any Allegro program pays; bench/demo_overhead.sh compares the
// demo's time beyond its two-second wait against it.
#include <allegro5/allegro.h>

#include <cstdio>

int main() {
  if (!al_init()) {
    std::fputs("demo_baseline: the Allegro library could not be started\n", stderr);
    return 1;
  }
  ALLEGRO_DISPLAY* display = al_create_display(640, 480);
  if (display == nullptr) {
    std::fputs("demo_baseline: the 640x480 display could not be created\n", stderr);
    return 1;
  }
  al_flip_display();
  al_destroy_display(display);
  return 0;
}
