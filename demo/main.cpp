// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// "sserife.fon" is read from the working directory, or else from where the demo's package
// puts it (font_place.h); the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>
#include <string>

#include "demo_text.h"
#include "font_place.h"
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

#ifdef _WIN32
constexpr const char* kPackagedPlace = "beside demo.exe";
constexpr const char* kWhatToDo = "extract the whole ZIP, or put sserife.fon beside demo.exe";
#else
constexpr const char* kPackagedPlace = "in the demo's installed folder";
constexpr const char* kWhatToDo =
    "install the demo with its font, or put sserife.fon in the current folder";
#endif
constexpr const char* kReplace = ": replace it with the sserife.fon that came with the demo";

// Why the font file came to no font, as the loader found it on reading the file at place
// ("in the current folder", "beside demo.exe"): the name is resolved by that one read alone.
std::string fontFileProblem(const std::string& place) {
  const std::string font = "\"sserife.fon\" " + place;
  switch (demo::lastFontFileStatus()) {
    case demo::FontFile::missing:  // only where the package puts it, after the current folder
      return "\"sserife.fon\" is neither in the current folder (" + demo::currentFolder() +
             ") nor " + place + ": " + kWhatToDo;
    case demo::FontFile::notRegular:
      return font +
             " is not a file: remove it, or replace it with the sserife.fon that came "
             "with the demo";
    case demo::FontFile::unreadable:
      return font +
             " cannot be read: allow reading it, or replace it with the sserife.fon "
             "that came with the demo";
    case demo::FontFile::tooLarge: return font + " is too large for a font" + kReplace;
    case demo::FontFile::read: break;
  }
  return font + " is not a font the demo can show" + kReplace;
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
  std::string message;
  // After both, for the same reason; outline fonts named ".fon" go on to the TrueType addon.
  if (!demo::registerWindowsFontLoader(demo::kText)) {
    problem = "the loader for Windows bitmap fonts could not be registered";
  } else {
    // Only names the window; the display is made with the library's defaults.
    al_set_new_window_title("wirekit demo");
    display = al_create_display(640, 480);
    if (display == nullptr) problem = "the 640x480 display could not be created";
  }
  if (problem == nullptr) {
    // The loader reads the file once, without blocking, and refuses anything but a regular
    // file of a font's size; nothing else here opens the name.
    font = al_load_font("sserife.fon", demo::kFontSize, 0);
    std::string place = "in the current folder";
    if (font == nullptr && demo::lastFontFileStatus() == demo::FontFile::missing) {
      // Not in the working directory: where the package put it, wherever it was started from.
      const std::string folder = demo::packagedFontFolder();
      place = std::string(kPackagedPlace) + " (" + folder + ")";
      if (!folder.empty())
        font = al_load_font((folder + "sserife.fon").c_str(), demo::kFontSize, 0);
    }
    if (font == nullptr || al_get_font_line_height(font) == 0) {
      message = fontFileProblem(place);
    } else if (!demo::lastFontInksLine() || !drawsText(font, demo::kText)) {
      message =
          "\"sserife.fon\" " + place + R"( has no glyph to draw "This is a test" with)" + kReplace;
    }
    if (!message.empty()) problem = message.c_str();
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
