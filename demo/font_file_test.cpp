#include "font_file.h"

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

#include "windows_font_loader.h"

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

constexpr const char* kSserife = "/usr/share/wine/fonts/sserife.fon";

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of that many zero bytes, holding no data on disk.
void sparseFile(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary).close();
  fs::resize_file(path, size);
}

// A folder of its own for each test, removed after it.
class InFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (fs::temp_directory_path() / "font-file-test-XXXXXX").string();
#ifdef _WIN32
    ASSERT_NE(_mktemp(name.data()), nullptr);
    fs::create_directory(name);
#else
    ASSERT_NE(mkdtemp(name.data()), nullptr);
#endif
    folder_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, ignored);
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
};

using FontFileTest = InFolder;

// What stands under the name, and what reading it must give.
struct Case {
  const char* what;
  std::function<void(const fs::path&)> make;
  FontFile::Status status;
};

TEST_F(FontFileTest, ReadsARegularFileWholeAndRefusesAnythingElseUnread) {
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, FontFile::missing},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); },
       FontFile::notRegular},
      {"a file over the limit", [](const fs::path& path) { sparseFile(path, kFontFileLimit + 1); },
       FontFile::tooLarge},
#ifndef _WIN32
      // Opened for reading with no writer, a FIFO blocks the opener, and reading one waits
      // for data: neither may happen.
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       FontFile::notRegular},
      {"a link to a device", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
       FontFile::notRegular},
      {"a socket",
       [](const fs::path& path) {
         const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(path.string().size(), sizeof address.sun_path);
         path.string().copy(address.sun_path, sizeof address.sun_path - 1);
         ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(listener);
       },
       FontFile::notRegular},
      {"a dangling link", [](const fs::path& path) { fs::create_symlink("no-such-file", path); },
       FontFile::missing},
#endif
#ifdef __linux__
      // A regular file whose every read at its start fails.
      {"a file that fails to read",
       [](const fs::path& path) { fs::create_symlink("/proc/self/mem", path); },
       FontFile::unreadable},
#endif
  };
  for (const Case& c : cases) {
    const fs::path path = folder_ / "sserife.fon";
    fs::remove_all(path);
    c.make(path);
    const FontFile file = readFontFile(path.string().c_str());
    EXPECT_EQ(file.status, c.status) << c.what;
    EXPECT_TRUE(file.bytes.empty()) << c.what;
  }
}

TEST_F(FontFileTest, ReadsTheWholeFileUpToTheLimit) {
  const fs::path path = folder_ / "sserife.fon";
  fs::copy_file(kSserife, path);
  FontFile file = readFontFile(path.string().c_str());
  EXPECT_EQ(file.status, FontFile::read);
  EXPECT_EQ(file.bytes, contents(kSserife));

  std::ofstream(path, std::ios::binary | std::ios::trunc).close();
  file = readFontFile(path.string().c_str());
  EXPECT_EQ(file.status, FontFile::read);
  EXPECT_TRUE(file.bytes.empty());

  sparseFile(path, kFontFileLimit);
  file = readFontFile(path.string().c_str());
  EXPECT_EQ(file.status, FontFile::read);
  EXPECT_EQ(file.bytes, std::string(kFontFileLimit, '\0'));
}

#ifdef __linux__
// The size a file has when it is opened is not what it holds: this one reports 0 bytes.
TEST(FontFile, ReadsMoreThanTheSizeTheFileReported) {
  const FontFile file = readFontFile("/proc/self/cmdline");
  EXPECT_EQ(file.status, FontFile::read);
  EXPECT_NE(file.bytes.find("font_file_test"), std::string::npos);
}
#endif

#ifndef _WIN32
// Exits 0 if the file cannot be read by the unprivileged user; root can read every file. The
// user is taken as the effective one only, so that the child can clear its folder after.
[[noreturn]] void readAsNobody(const fs::path& path, const fs::path& folder) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || setegid(nobody->pw_gid) != 0 || seteuid(nobody->pw_uid) != 0) {
    std::_Exit(3);
  }
  const FontFile::Status status = readFontFile(path.string().c_str()).status;
  if (seteuid(0) != 0) std::_Exit(4);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  std::_Exit(status == FontFile::unreadable ? 0 : 2);
}

using FontFileDeathTest = InFolder;

TEST_F(FontFileDeathTest, RefusesAFileWithoutPermissionToRead) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path path = folder_ / "sserife.fon";
  fs::copy_file(kSserife, path);
  fs::permissions(path, fs::perms::none);
  if (geteuid() != 0) {
    EXPECT_EQ(readFontFile(path.string().c_str()).status, FontFile::unreadable);
    return;
  }
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::others_exec);
  EXPECT_EXIT(readAsNobody(path, folder_), testing::ExitedWithCode(0), "");
}
#endif

// The loader through the font addon, drawing into memory bitmaps: no display needed.
class LoaderFile : public InFolder {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(al_init());
    ASSERT_TRUE(al_init_font_addon());
    ASSERT_TRUE(al_init_ttf_addon());
    ASSERT_TRUE(registerWindowsFontLoader("This is a test"));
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
    al_destroy_font(font);
    return inked;
  }
};

TEST_F(LoaderFile, TellsWhyTheFileCameToNoFont) {
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, FontFile::missing},
      {"a directory", [](const fs::path& path) { fs::create_directory(path); },
       FontFile::notRegular},
      {"a file over the limit", [](const fs::path& path) { sparseFile(path, kFontFileLimit + 1); },
       FontFile::tooLarge},
      {"a file at the limit, not a font",
       [](const fs::path& path) { sparseFile(path, kFontFileLimit); }, FontFile::read},
      {"an empty file", [](const fs::path& path) { std::ofstream(path).close(); }, FontFile::read},
#ifndef _WIN32
      {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
       FontFile::notRegular},
#endif
  };
  for (const Case& c : cases) {
    const fs::path path = folder_ / "sserife.fon";
    fs::remove_all(path);
    c.make(path);
    EXPECT_EQ(al_load_font(path.string().c_str(), 114, 0), nullptr) << c.what;
    EXPECT_EQ(lastFontFileStatus(), c.status) << c.what;
  }
  // A font read resets what the last failure left.
  fs::remove_all(folder_ / "sserife.fon");
  fs::copy_file(kSserife, folder_ / "sserife.fon");
  EXPECT_TRUE(drawsLine(folder_ / "sserife.fon"));
  EXPECT_EQ(lastFontFileStatus(), FontFile::read);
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

// Every open is a new chance for the name to stand for something else; the bitmap font and
// the outline font are both loaded and drawn from the bytes of one.
TEST_F(LoaderFile, OpensTheFileOnceAndNeverAgain) {
  const std::vector<fs::path> fonts = {kSserife, WIREKIT_OUTLINE_FONT};
  for (const fs::path& font : fonts) {
    const fs::path path = folder_ / "sserife.fon";
    fs::remove_all(path);
    fs::copy_file(font, path);
    bool drawn = false;
    EXPECT_EQ(opensDuring(folder_, "sserife.fon", [&] { drawn = drawsLine(path); }), 1) << font;
    EXPECT_TRUE(drawn) << font;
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
  const bool notLoaded = font == nullptr && lastFontFileStatus() == FontFile::read;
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
