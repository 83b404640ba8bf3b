// What the font loader's file tests share: Wine's font, a file's bytes, a sparse file, and a
// folder of its own for each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace demo::test {

inline constexpr const char* kSserife = "/usr/share/wine/fonts/sserife.fon";

inline std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of that many zero bytes, holding no data on disk.
inline void sparseFile(const std::filesystem::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, size);
}

// A folder of its own for each test, removed after it.
class InFolder : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "font-file-test-XXXXXX").string();
#ifdef _WIN32
    ASSERT_NE(_mktemp(name.data()), nullptr);
    std::filesystem::create_directory(name);
#else
    ASSERT_NE(mkdtemp(name.data()), nullptr);
#endif
    folder_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path folder_;
};

}  // namespace demo::test
