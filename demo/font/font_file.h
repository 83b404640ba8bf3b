// Reading a font file whole, from one descriptor opened once.
//
// The name is resolved by that one open and never again, so a name swapped for something
// else while the program starts cannot change what was checked and read. The open does not
// block (a FIFO opened for reading otherwise waits for a writer) and the descriptor is then
// checked to be a regular file before anything is read from it: a FIFO, a device or a
// directory is refused whatever stands under the name at the moment it is opened.
#pragma once

#include <cstddef>
#include <string>

namespace demo {

// The largest font file read; a larger one is refused unread. Fonts of the kind the demo
// shows are tens of kilobytes.
inline constexpr std::size_t kFontFileLimit = std::size_t{16} << 20;

struct FontFile {
  enum Status {
    read,        // the bytes hold the whole file
    missing,     // nothing by that name
    notRegular,  // a directory, FIFO, device, socket
    unreadable,  // no permission, or an error on the open or a read
    tooLarge,    // more than kFontFileLimit bytes
  };
  Status status = missing;
  std::string bytes;
};

// The file's bytes and read, or the reason it was not read, with no bytes.
FontFile readFontFile(const char* name);

}  // namespace demo
