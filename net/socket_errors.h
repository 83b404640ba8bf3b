// The platform part of socketCategory(): what a code of the system says, and which
// portable condition it is. Internal, not installed; one file each for POSIX and Winsock.
#pragma once

#include <string>

namespace wirekit::sock {

// The system's English text for code, one line without a final line break; empty when
// the system has none.
std::string systemErrorText(int code);
// The errno value (std::generic_category()) that means what code means, or 0 when none does.
int genericErrno(int code);

}  // namespace wirekit::sock
