// waitAnyReadable over the socket layer; no platform code here.
#include "wirekit/net/wait_any.h"

#include <system_error>

#include "net/socket_layer.h"
#include "wirekit/net/errors.h"

namespace wirekit {

// Handles are gathered in the order of connections, so the indices the socket layer puts in ready
// serve as indices into connections unchanged. A failed wait throws, which keeps an empty result
// for "nothing ready".
std::vector<std::size_t> waitAnyReadable(std::span<TcpConnection* const> connections,
                                         int timeoutMs) {
  std::vector<sock::SocketHandle> handles;
  handles.reserve(connections.size());
  for (const TcpConnection* connection : connections) {
    // A null entry still takes a slot; skipping it would shift the index of every connection after
    // it.
    handles.push_back(connection != nullptr ? connection->socketHandle.load()
                                            : sock::kInvalidSocket);
  }
  std::vector<std::size_t> ready;
  if (sock::waitAnyReadable(handles, ready, timeoutMs) == sock::kSocketError) {
    const int code = sock::lastError();
    throw std::system_error(code, socketCategory(), "waitAnyReadable");
  }
  return ready;
}

}  // namespace wirekit
