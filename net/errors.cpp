// socketCategory() and the names of the close reasons.
#include "wirekit/net/errors.h"

#include <string>

#include "net/socket_errors.h"
#include "net/socket_layer.h"
#include "wirekit/net/tcp_connection.h"

namespace wirekit {
namespace {

class SocketCategory final : public std::error_category {
 public:
  [[nodiscard]] const char* name() const noexcept override { return "wirekit.socket"; }

  [[nodiscard]] std::string message(int code) const override {
    // The toolkit's own codes read the same everywhere, whatever number the platform
    // gives them: the system's words for these numbers (Winsock's "Either the application
    // has not called WSAStartup...", Linux's "Connection timed out" for a read's own
    // deadline) would say something else.
    if (code == 0) return "success";
    if (code == sock::kNotStarted) return "the socket library is not started";
    if (code == sock::kHostNotFound) return "host not found";
    if (code == sock::kTimedOut) return "timed out";
    if (code == sock::kMessageTooLong) return "message too long";
    if (code == sock::kInvalidArgument) return "invalid argument";
    std::string text = sock::systemErrorText(code);
    if (text.empty()) text = "socket error " + std::to_string(code);
    return text;
  }

  [[nodiscard]] std::error_condition default_error_condition(int code) const noexcept override {
    if (code == 0) return {};
    const int generic = sock::genericErrno(code);
    if (generic != 0) return {generic, std::generic_category()};
    return {code, *this};
  }
};

}  // namespace

const std::error_category& socketCategory() noexcept {
  static const SocketCategory category;
  return category;
}

std::string_view toString(TcpConnection::CloseReason reason) noexcept {
  switch (reason) {
    case TcpConnection::CloseReason::none: return "none";
    case TcpConnection::CloseReason::local: return "local";
    case TcpConnection::CloseReason::peerShutdown: return "peerShutdown";
    case TcpConnection::CloseReason::lost: return "lost";
  }
  return "unknown";
}

}  // namespace wirekit
