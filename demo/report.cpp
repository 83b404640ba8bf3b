// One line on standard error for what stopped the demo, or a message box where there is none
// to read.
#include "report.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace demo {

namespace {

#ifdef _WIN32
// Whether standard error leads anywhere a person may read: a program of the GUI subsystem
// started from Explorer has no such handle; one started with a redirect or a pipe (a prompt,
// the tests) inherits one. A launcher that throws the output away hands it the NUL device,
// a character device that is not a console: that counts as none, or the line would be lost.
bool hasStandardError() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
    case FILE_TYPE_PIPE: return true;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return GetConsoleMode(handle, &mode) != 0;
    }
    default: return false;
  }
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
    // The demo has no window of its own by now, so the box has no owner: it is brought to
    // the front, above the window it was started from, rather than left behind it. Where no
    // box can be shown at all (no desktop), the line goes where standard error is, if anywhere.
    if (MessageBoxW(nullptr, utf16(line).c_str(), L"wirekit demo",
                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND) != 0) {
      return 1;
    }
  }
#endif
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

}  // namespace demo
