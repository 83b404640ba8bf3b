// The text demonstration: a 640x480 window showing "This is a test" in white for two seconds.
// "sserife.fon" is read from the working directory, or else from where the demo's package
// puts it (font_place.h); the build puts one beside the executable.
#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>

#include <cstdio>
#include <string>

#include "allegro_font_loader.h"
#include "demo_text.h"
#include "font_place.h"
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

#ifdef _WIN32
constexpr const char* kPackagedPlace = "beside demo.exe";
constexpr const char* kWhatToDo = "extract the whole ZIP, or put ";
constexpr const char* kWhereToPut = " beside demo.exe";
#else
constexpr const char* kPackagedPlace = "in the demo's installed folder";
constexpr const char* kWhatToDo = "install the demo with its font, or put ";
constexpr const char* kWhereToPut = " in the current folder";
#endif

// Why the font came to no font, read at place ("in the current folder", "beside demo.exe
// (C:\...\)"): for one that is in neither place, both, and what to do.
std::string fontProblem(demo::FontLoad::Status status, const std::string& place) {
  const std::string name = demo::kFontName;
  if (status != demo::FontLoad::missing) {
    return demo::describeFontLoad(status, name, place, demo::kText);
  }
  return "\"" + name + "\" is neither in the current folder (" + demo::currentFolder() + ") nor " +
         place + ": " + kWhatToDo + name + kWhereToPut;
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
  // After both, for the same reason; it takes ".fon" and ".fnt", Windows bitmap fonts only.
  demo::AllegroFontLoader loader(demo::kText);
  if (!loader.registerWithFontAddon()) {
    problem = "the loader for Windows bitmap fonts could not be registered";
  } else {
    // Only names the window; the display is made with the library's defaults.
    al_set_new_window_title("wirekit demo");
    display = al_create_display(demo::kWindowWidth, demo::kWindowHeight);
    if (display == nullptr) problem = "the 640x480 display could not be created";
  }
  if (problem == nullptr) {
    // The loader reads the file once, without blocking, and refuses anything but a regular
    // file holding a Windows bitmap font whose line has ink; nothing else here opens the name.
    font = al_load_font(demo::kFontName, demo::kFontSize, 0);
    std::string place = "in the current folder";
    if (font == nullptr && loader.lastLoad().status == demo::FontLoad::missing) {
      // Not in the working directory: where the package put it, wherever it was started from.
      const std::string folder = demo::packagedFontFolder();
      place = std::string(kPackagedPlace) + " (" + folder + ")";
      if (!folder.empty()) {
        font = al_load_font((folder + demo::kFontName).c_str(), demo::kFontSize, 0);
      }
    }
    if (font == nullptr) {
      message = fontProblem(loader.lastLoad().status, place);
      problem = message.c_str();
    }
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
