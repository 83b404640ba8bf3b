// One line on standard error for what stopped the demo, or a message box where there is none.
#include "report.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace demo {

namespace {

#ifdef _WIN32
// Whether standard error leads anywhere: a program of the GUI subsystem started from Explorer
// has no such handle; one started with a redirect or a pipe (a prompt, the tests) inherits one.
bool hasStandardError() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

std::wstring utf16(const std::string& text) {
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  }
  return wide;
}
#endif

}  // namespace

int reportFailure(const char* what) {
  const std::string line = std::string("demo: ") + what;
#ifdef _WIN32
  if (!hasStandardError()) {
    MessageBoxW(nullptr, utf16(line).c_str(), L"wirekit demo", MB_OK | MB_ICONERROR);
    return 1;
  }
#endif
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace demo
