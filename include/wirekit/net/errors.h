// Error codes with words: the codes lastError() holds (the system's errno or Winsock
// code, and the toolkit's own sock::kNotStarted, kHostNotFound, kTimedOut, kMessageTooLong
// and kInvalidArgument) as std::error_code in socketCategory().
//
// message() is an English sentence on every platform: the system's text for its codes (on
// Windows from FormatMessageW, in UTF-8), the toolkit's own for its five. Codes compare with
// std::errc wherever one means the same thing, so that
// `connection.errorCode() == std::errc::connection_refused` holds on Linux and on Windows
// alike. 0 is success. The category is one object for the whole program and safe to use
// from any thread.
#pragma once

#include <system_error>

#include "wirekit/net/export.h"

namespace wirekit {

// The category of TcpConnection::errorCode() and TcpListener::errorCode(); its name is
// "wirekit.socket".
[[nodiscard]] WIREKIT_NET_EXPORT const std::error_category& socketCategory() noexcept;

}  // namespace wirekit
