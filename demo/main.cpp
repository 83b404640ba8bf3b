// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// Run it from the folder that holds "sserife.fon"; the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "windows_font_loader.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

constexpr const char* kText = "This is a test";

// One line on stderr for what could not be started; the caller has undone the rest.
int fail(const char* what) {
  std::fprintf(stderr, "demo: %s\n", what);
  return 1;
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

// Why the font file cannot be handed to a loader, or nullptr if it can. A name that is no
// regular file is refused before anything opens it: a FIFO would block the opener and a
// device would be read without end.
const char* fontFileProblem(const char* name) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(name, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return "\"sserife.fon\" is not in the current working directory";
  }
  if (error) return "\"sserife.fon\" in the current working directory cannot be read";
  if (status.type() != std::filesystem::file_type::regular) {
    return "\"sserife.fon\" in the current working directory is not a regular file";
  }
  std::FILE* file = std::fopen(name, "rb");
  const bool readable = file != nullptr && (std::fgetc(file) != EOF || std::ferror(file) == 0);
  if (file != nullptr) std::fclose(file);
  return readable ? nullptr : "\"sserife.fon\" in the current working directory cannot be read";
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
  // After both, for the same reason; outline fonts named ".fon" go on to the TrueType addon.
  if (!demo::registerWindowsFontLoader()) {
    al_shutdown_ttf_addon();
    al_shutdown_font_addon();
    return fail("the loader for Windows bitmap fonts could not be registered");
  }

  ALLEGRO_DISPLAY* display = al_create_display(640, 480);
  if (display == nullptr) {
    al_shutdown_ttf_addon();
    al_shutdown_font_addon();
    return fail("the 640x480 display could not be created");
  }

  const char* problem = fontFileProblem("sserife.fon");
  ALLEGRO_FONT* font = nullptr;
  if (problem == nullptr) {
    font = al_load_font("sserife.fon", 114, 0);
    if (font == nullptr || al_get_font_line_height(font) == 0) {
      problem = "\"sserife.fon\" could not be loaded from the current working directory";
    } else if (!drawsText(font, kText)) {
      problem = R"("sserife.fon" has no glyph to draw "This is a test" with)";
    }
  }
  if (problem != nullptr) {
    if (font != nullptr) {
      al_destroy_font(font);
    }
    al_destroy_display(display);
    al_shutdown_ttf_addon();
    al_shutdown_font_addon();
    return fail(problem);
  }

  al_draw_text(font, al_map_rgb(255, 255, 255), 10.0, 10.0, 0, kText);
  al_flip_display();
  al_rest(2.0);

  al_destroy_font(font);
  al_shutdown_font_addon();
  al_shutdown_ttf_addon();
  al_destroy_display(display);
  return 0;
}
