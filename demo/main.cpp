// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// Run it from the folder that holds "sserife.fon"; the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>

#include "demo_text.h"
#include "report.h"
#include "windows_font_loader.h"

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

// Why the font file came to no font, as the loader found it on reading the file: the name is
// resolved by that one read alone.
const char* fontFileProblem() {
  switch (demo::lastFontFileStatus()) {
    case demo::FontFile::missing: return "\"sserife.fon\" is not in the current working directory";
    case demo::FontFile::notRegular:
      return "\"sserife.fon\" in the current working directory is not a regular file";
    case demo::FontFile::unreadable:
      return "\"sserife.fon\" in the current working directory cannot be read";
    case demo::FontFile::tooLarge:
      return "\"sserife.fon\" in the current working directory is too large";
    case demo::FontFile::read: break;
  }
  return "\"sserife.fon\" could not be loaded from the current working directory";
}

// Whether every visible character of the text has a glyph with ink in the font: a damaged
// font file can load with a normal line height and then draw nothing.
bool drawsText(const ALLEGRO_FONT* font, const char* text) {
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == ' ') continue;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    if (!al_get_glyph_dimensions(font, static_cast<unsigned char>(*c), &x, &y, &w, &h) || w <= 0 ||
        h <= 0) {
      return false;
    }
  }
  return true;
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
  // After both, for the same reason; outline fonts named ".fon" go on to the TrueType addon.
  if (!demo::registerWindowsFontLoader(demo::kText)) {
    problem = "the loader for Windows bitmap fonts could not be registered";
  } else {
    display = al_create_display(640, 480);
    if (display == nullptr) problem = "the 640x480 display could not be created";
  }
  if (problem == nullptr) {
    // The loader reads the file once, without blocking, and refuses anything but a regular
    // file of a font's size; nothing else here opens the name.
    font = al_load_font("sserife.fon", demo::kFontSize, 0);
    if (font == nullptr || al_get_font_line_height(font) == 0) {
      problem = fontFileProblem();
    } else if (!demo::lastFontInksLine() || !drawsText(font, demo::kText)) {
      problem = R"("sserife.fon" has no glyph to draw "This is a test" with)";
    }
  }

  if (problem == nullptr) {
    al_draw_text(font, al_map_rgb(255, 255, 255), 10.0, 10.0, 0, demo::kText);
    al_flip_display();
    al_rest(2.0);
  }

  // One teardown for every way here, in the order the library wants: the font, the font
  // addon, the TrueType addon, the display.
  if (font != nullptr) al_destroy_font(font);
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  if (display != nullptr) al_destroy_display(display);
  return problem == nullptr ? 0 : fail(problem);
}
