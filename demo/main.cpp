// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// Run it from the folder that holds "sserife.fon"; the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>

#include "allegro_font_loader.h"
#include "demo_text.h"
#include "report.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// One line for what could not be started; the caller has undone the rest.
int fail(const char* what) {
  return demo::reportFailure(what);
}

// Standard input, output and error open, on /dev/null where one is closed: otherwise the
// library's X connection can take descriptor 2, an error line goes into the X socket, and
// the library's shutdown then waits for the server forever.
void openStandardDescriptors() {
#ifndef _WIN32
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free descriptor is this one, as those below it are open.
      const int opened = open("/dev/null", O_RDWR);  // NOLINT(cppcoreguidelines-pro-type-vararg)
      if (opened > 2) close(opened);
    }
  }
#endif
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  openStandardDescriptors();
  // al_init() hands the library its header version and atexit, so the system shuts itself
  // down when the process exits, on every path out of here.
  if (!al_init()) {
    return fail("the Allegro library could not be started");
  }
  al_init_font_addon();
  // After the font addon: starting that one empties the loader table this one registers in.
  al_init_ttf_addon();
  ALLEGRO_DISPLAY* display = nullptr;
  ALLEGRO_FONT* font = nullptr;
  const char* problem = nullptr;
  // After both, for the same reason; it takes ".fon" and ".fnt", Windows bitmap fonts only.
  demo::AllegroFontLoader loader(demo::kText);
  if (!loader.registerWithFontAddon()) {
    problem = "the loader for Windows bitmap fonts could not be registered";
  } else {
    display = al_create_display(demo::kWindowWidth, demo::kWindowHeight);
    if (display == nullptr) problem = "the 640x480 display could not be created";
  }
  if (problem == nullptr) {
    // The loader reads the file once, without blocking, and refuses anything but a regular
    // file holding a Windows bitmap font whose line has ink; nothing else here opens the name.
    font = al_load_font(demo::kFontName, demo::kFontSize, 0);
    if (font == nullptr) problem = loader.lastLoad().message.c_str();
  }

  if (problem == nullptr) {
    al_draw_text(font, al_map_rgb(demo::kTextRed, demo::kTextGreen, demo::kTextBlue), demo::kTextX,
                 demo::kTextY, 0, demo::kText);
    al_flip_display();
    al_rest(demo::kShownSeconds);
  }

  // One teardown for every way here, in the order the library wants: the font, the font
  // addon (which also destroys the font's fallback, its default character), the TrueType
  // addon, the display.
  if (font != nullptr) al_destroy_font(font);
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  if (display != nullptr) al_destroy_display(display);
  return problem == nullptr ? 0 : fail(problem);
}
