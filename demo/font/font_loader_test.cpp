#include "allegro_font_loader.h"

#include <allegro5/allegro.h>
#include <allegro5/allegro_font.h>
#include <allegro5/allegro_ttf.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "font_file.h"
#include "strike_font.h"

#include "test_support/scratch_folder.h"

#ifdef _WIN32
#include <io.h>
#else
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#endif

namespace demo {
namespace {

namespace fs = std::filesystem;

using test::contents;
using test::InFolder;
using test::kSserife;
using test::sparseFile;

// What stands under the name, and what loading it must give.
struct Case {
  const char* what;
  std::function<void(const fs::path&)> make;
  FontLoad::Status status;
};

// The loader through the font addon, drawing into memory bitmaps: no display needed.
class LoaderFile : public InFolder {
 public:
  static AllegroFontLoader& loader() {
    static AllegroFontLoader loader("This is a test");
    return loader;
  }

 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    ASSERT_TRUE(loader().registerWithFontAddon());
    al_set_new_bitmap_flags(ALLEGRO_MEMORY_BITMAP);
  }

  // Loads the font, draws the line into a memory bitmap, and gives back whether any pixel
  // came out white.
  static bool drawsLine(const fs::path& path) {
    ALLEGRO_FONT* font = al_load_font(path.string().c_str(), 114, 0);
    if (font == nullptr) return false;
    ALLEGRO_BITMAP* canvas = al_create_bitmap(640, 200);
    al_set_target_bitmap(canvas);
    al_clear_to_color(al_map_rgb(0, 0, 0));
    al_draw_text(font, al_map_rgb(255, 255, 255), 0, 0, 0, "This is a test");
    bool inked = false;
    for (int y = 0; y < 200 && !inked; ++y) {
      for (int x = 0; x < 640 && !inked; ++x) {
        unsigned char r = 0;
        unsigned char g = 0;
        unsigned char b = 0;
        al_unmap_rgb(al_get_pixel(canvas, x, y), &r, &g, &b);
        inked = r == 255 && g == 255 && b == 255;
      }
    }
    al_set_target_bitmap(nullptr);
    al_destroy_bitmap(canvas);
    destroyStrikeFont(font);
    return inked;
  }
};

TEST_F(LoaderFile, TellsWhyTheFileCameToNoFont) {
  const std::string outline = contents(WIREKIT_OUTLINE_FONT);
  const std::string sserife = contents(kSserife);
  const auto write = [](const std::string& bytes) {
    return [bytes](const fs::path& path) {
      std::ofstream out(path, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, FontLoad::missing},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); },
       FontLoad::notRegular},
      {"a file over the limit", [](const fs::path& path) { sparseFile(path, kFontFileLimit + 1); },
       FontLoad::tooLarge},
      {"a file at the limit, not a font",
       [](const fs::path& path) { sparseFile(path, kFontFileLimit); },
       FontLoad::notWindowsBitmapFont},
      {"an empty file", [](const fs::path& path) { std::ofstream(path).close(); },
       FontLoad::notWindowsBitmapFont},
      {"an outline font", write(outline), FontLoad::notWindowsBitmapFont},
      {"a Windows font cut to a quarter", write(sserife.substr(0, sserife.size() / 4)),
       FontLoad::notLoaded},
#ifndef _WIN32
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       FontLoad::notRegular},
#endif
  };
  for (const Case& c : cases) {
    const fs::path path = folder_ / "sserife.fon";
    fs::remove_all(path);
    c.make(path);
    EXPECT_EQ(al_load_font(path.string().c_str(), 114, 0), nullptr) << c.what;
    EXPECT_EQ(loader().lastLoad().status, c.status) << c.what;
    EXPECT_EQ(loader().lastLoad().message,
              describeFontLoad(c.status, path.string(), {}, "This is a test"))
        << c.what;
    EXPECT_EQ(loader().lastLoad().font, nullptr) << c.what;
  }
  // A font read resets what the last failure left.
  fs::remove_all(folder_ / "sserife.fon");
  fs::copy_file(kSserife, folder_ / "sserife.fon");
  EXPECT_TRUE(drawsLine(folder_ / "sserife.fon"));
  EXPECT_EQ(loader().lastLoad().status, FontLoad::loaded);
  EXPECT_TRUE(loader().lastLoad().message.empty());
  // No strike at or below the size.
  EXPECT_EQ(al_load_font((folder_ / "sserife.fon").string().c_str(), 10, 0), nullptr);
  EXPECT_EQ(loader().lastLoad().status, FontLoad::notLoaded);
}

// Each status's line, as the demo prints it after "demo: ": where the file lies, and what to do.
TEST(DescribeFontLoad, SaysWhatCameOfTheFileWhereItLiesAndWhatToDo) {
  const std::string replace = ": replace it with the f.fon that came with the demo";
  const struct {
    FontLoad::Status status;
    std::string line;
  } cases[] = {
      {FontLoad::loaded, ""},
      {FontLoad::missing, R"("f.fon" is not in the current folder)"},
      {FontLoad::notRegular, R"("f.fon" in the current folder is not a file: remove it, or)"
                             " replace it with the f.fon that came with the demo"},
      {FontLoad::unreadable, R"("f.fon" in the current folder cannot be read: allow reading it,)"
                             " or replace it with the f.fon that came with the demo"},
      {FontLoad::tooLarge, R"("f.fon" in the current folder is too large for a font)" + replace},
      {FontLoad::notWindowsBitmapFont,
       R"("f.fon" in the current folder is not a Windows bitmap font (.fon or .fnt))" + replace},
      {FontLoad::notLoaded,
       R"("f.fon" in the current folder is not a font the demo can show)" + replace},
      {FontLoad::noInk,
       R"("f.fon" in the current folder has no glyph to draw "a line" with)" + replace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describeFontLoad(c.status, "f.fon", "in the current folder", "a line"), c.line)
        << c.status;
  }
  // Named by a path, the file's own name is what to replace it with, and a missing one is
  // said to be missing.
  EXPECT_EQ(describeFontLoad(FontLoad::notLoaded, "/opt/d/f.fon", {}, "a line"),
            R"("/opt/d/f.fon" is not a font the demo can show: replace it with the f.fon that )"
            "came with the demo");
  EXPECT_EQ(describeFontLoad(FontLoad::missing, "/opt/d/f.fon", {}, "a line"),
            R"("/opt/d/f.fon" is missing)");
}

#ifdef __linux__
// How many times the file named in the folder is opened while the action runs.
int opensDuring(const fs::path& folder, const char* name, const std::function<void()>& action) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_NE(watch, -1);
  EXPECT_NE(inotify_add_watch(watch, folder.c_str(), IN_OPEN), -1);
  action();
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t length = read(watch, events, sizeof events);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->len > 0 && std::string(event->name) == name) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return opens;
}

// Every open is a new chance for the name to stand for something else: the bitmap font is
// loaded and drawn from the bytes of one, and an outline font refused on them.
TEST_F(LoaderFile, OpensTheFileOnceAndNeverAgain) {
  const std::vector<std::pair<fs::path, bool>> fonts = {{kSserife, true},
                                                        {WIREKIT_OUTLINE_FONT, false}};
  for (const auto& [font, draws] : fonts) {
    const fs::path path = folder_ / "sserife.fon";
    fs::remove_all(path);
    fs::copy_file(font, path);
    bool drawn = false;
    EXPECT_EQ(opensDuring(folder_, "sserife.fon", [&] { drawn = drawsLine(path); }), 1) << font;
    EXPECT_EQ(drawn, draws) << font;
  }
}
#endif

#ifdef __linux__
// The current size of the process's address space.
rlim_t addressSpace() {
  std::ifstream statm("/proc/self/statm");
  rlim_t pages = 0;
  statm >> pages;
  return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Loads the file with the address space capped a little above what the process holds, and
// exits 0 if that came to no font, as a file read in full that is no font does.
[[noreturn]] void loadWithLittleMemory(const fs::path& path, const fs::path& folder) {
  const rlimit limit{addressSpace() + (kFontFileLimit / 2), RLIM_INFINITY};
  if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
  ALLEGRO_FONT* font = al_load_font(path.string().c_str(), 114, 0);
  const bool notLoaded =
      font == nullptr && LoaderFile::loader().lastLoad().status == FontLoad::notLoaded;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::_Exit(notLoaded ? 0 : 2);
}

using LoaderFileDeathTest = LoaderFile;

// The font addon calls the loader from C: an exception thrown inside it would end the
// process. Here the memory runs out for real: a file at the limit is read into one buffer,
// which the capped address space cannot take.
TEST_F(LoaderFileDeathTest, RunningOutOfMemoryIsAFontNotLoaded) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator reserves its address space up front, which a cap "
                  "on it would break";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path path = folder_ / "sserife.fon";
  sparseFile(path, kFontFileLimit);
  EXPECT_EXIT(loadWithLittleMemory(path, folder_), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace demo
