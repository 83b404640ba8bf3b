// Error texts and conditions over POSIX: errno values are the generic conditions.
#include <cstring>
#include <string>

#include "net/socket_errors.h"
#include "net/socket_layer.h"

namespace wirekit::sock {
namespace {

// strerror_r comes in two shapes: GNU's returns the text, POSIX's fills the buffer.
[[maybe_unused]] const char* textOf(const char* result, const char* /*buffer*/) {
  return result;
}
[[maybe_unused]] const char* textOf(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}

}  // namespace

std::string systemErrorText(int code) {
  char buffer[256] = {};
  std::string text = textOf(::strerror_r(code, buffer, sizeof buffer), buffer);
  // glibc and musl name a number they do not know rather than fail.
  if (text.rfind("Unknown error", 0) == 0 || text.rfind("No error information", 0) == 0) {
    return {};
  }
  return text;
}

int genericErrno(int code) {
  // The toolkit's two numbers that no errno takes.
  if (code == kNotStarted || code == kHostNotFound || code <= 0) return 0;
  return code;
}

}  // namespace wirekit::sock
