// The folders the demo looks for its font in, from the operating system's own record of the
// running program and of the working directory.
#include "font_place.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <climits>
#endif

namespace demo {

#ifdef _WIN32

namespace {

std::string utf8(const wchar_t* text, int length) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string packagedFontFolder() {
  // Long paths (up to 32,767 characters) are tried if the usual size is too small.
  for (DWORD size = MAX_PATH; size <= 32768; size *= 8) {
    std::vector<wchar_t> path(size);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) return {};
    if (length < size) {
      DWORD end = length;
      while (end > 0 && path[end - 1] != L'\\' && path[end - 1] != L'/') --end;
      return utf8(path.data(), static_cast<int>(end));
    }
  }
  return {};
}

std::string currentFolder() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::vector<wchar_t> path(size);
  const DWORD length = GetCurrentDirectoryW(size, path.data());
  if (length == 0 || length >= size) return {};
  return utf8(path.data(), static_cast<int>(length));
}

#else

namespace {

// An absolute folder with its "." and ".." steps taken, ending in a separator: the program's
// folder is a real path already, so its parent is the folder above it.
std::string withoutDots(const std::string& folder) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= folder.size()) {
    std::size_t to = folder.find('/', from);
    if (to == std::string::npos) to = folder.size();
    const std::string part = folder.substr(from, to - from);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    from = to + 1;
  }
  std::string result = "/";
  for (const std::string& part : parts) result += part + "/";
  return result;
}

}  // namespace

std::string packagedFontFolder() {
  // Linux's record of the running program's file; links in the way are resolved.
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  std::string program(path.data(), static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  return withoutDots(program.substr(0, slash + 1) + WIREKIT_DEMO_FONT_FOLDER);
}

std::string currentFolder() {
  std::vector<char> path(PATH_MAX + 1);
  if (getcwd(path.data(), path.size()) == nullptr) return {};
  return path.data();
}

#endif

}  // namespace demo
