#include "font_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/scratch_folder.h"

#ifdef _WIN32
#include <io.h>
#else
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace demo {
namespace {

namespace fs = std::filesystem;

using test::contents;
using test::InFolder;
using test::kSserife;
using test::sparseFile;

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

}  // namespace
}  // namespace demo
