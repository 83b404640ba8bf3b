// Reading a font file whole through one descriptor: POSIX calls, and their counterparts in
// the Windows C runtime.
#include "font_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace demo {
namespace {

#ifdef _WIN32

// The name as Windows spells it: a folder found from the program's own path may hold any
// character, which the runtime's narrow calls would take in the ANSI code page.
std::wstring utf16(const char* name) {
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

int openForReading(const char* name) {
  const std::wstring wide = utf16(name);
  if (wide.empty()) {
    errno = ENOENT;
    return -1;
  }
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): the runtime's open takes varargs
  return _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// Why the open failed. The runtime refuses to open a directory as it refuses a file without
// permission, so the name is looked at once more only to tell the two apart in the message;
// nothing is read from it, and nothing under a name in a folder blocks on Windows.
FontFile::Status openFailure(const char* name) {
  if (errno == ENOENT) return FontFile::missing;
  struct _stat64 status {};
  if (errno == EACCES && _wstat64(utf16(name).c_str(), &status) == 0 &&
      (status.st_mode & _S_IFMT) == _S_IFDIR) {
    return FontFile::notRegular;
  }
  return FontFile::unreadable;
}

// Whether the descriptor is a regular file, and then its size.
bool isRegular(int descriptor, long long& size) {
  struct _stat64 status {};
  if (_fstat64(descriptor, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG) return false;
  size = status.st_size;
  return true;
}

long long readSome(int descriptor, char* into, std::size_t size) {
  return _read(descriptor, into, static_cast<unsigned>(std::min<std::size_t>(size, 1U << 30)));
}

void closeDescriptor(int descriptor) {
  _close(descriptor);
}

#else

int openForReading(const char* name) {
  // Without O_NONBLOCK, opening a FIFO for reading waits for a writer, which may never come.
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-vararg): open takes varargs
  return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FontFile::Status openFailure(const char* /*name*/) {
  switch (errno) {
    case ENOENT: return FontFile::missing;
    case ENXIO:   // a socket
    case ENODEV:  // a device without a driver
      return FontFile::notRegular;
    default: return FontFile::unreadable;
  }
}

bool isRegular(int descriptor, long long& size) {
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  size = status.st_size;
  return true;
}

long long readSome(int descriptor, char* into, std::size_t size) {
  ssize_t count = 0;
  do {
    count = read(descriptor, into, size);
  } while (count == -1 && errno == EINTR);
  return count;
}

void closeDescriptor(int descriptor) {
  close(descriptor);
}

#endif

// Closes the descriptor on every way out, a read that throws included.
struct Descriptor {
  int number;
  explicit Descriptor(int opened) : number(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (number != -1) closeDescriptor(number);
  }
};

// Reads to the end of the file, or one byte past the limit: the size the file had when it was
// checked is only where the buffer starts, as the file can grow or shrink while it is read.
FontFile::Status readAll(int descriptor, long long size, std::string& bytes) {
  if (size < 0 || static_cast<unsigned long long>(size) > kFontFileLimit) return FontFile::tooLarge;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled > kFontFileLimit) return FontFile::tooLarge;
      bytes.resize(std::min(bytes.size() * 2, kFontFileLimit + 1));
    }
    const long long count = readSome(descriptor, bytes.data() + filled, bytes.size() - filled);
    if (count < 0) return FontFile::unreadable;
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return FontFile::read;
}

}  // namespace

FontFile readFontFile(const char* name) {
  FontFile file;
  const Descriptor descriptor{openForReading(name)};
  if (descriptor.number == -1) {
    file.status = openFailure(name);
    return file;
  }
  long long size = 0;
  file.status = isRegular(descriptor.number, size) ? readAll(descriptor.number, size, file.bytes)
                                                   : FontFile::notRegular;
  if (file.status != FontFile::read) file.bytes = std::string();
  return file;
}

}  // namespace demo
