/*
 * Encodes a packet and tests socket start-up, each through a wirekit object local to the call.
 */
#include "plugin.h"

#include "wirekit/net/tcp_connection.h"
#include "wirekit/packet/packet.h"

std::string pluginEncode(std::uint32_t id, std::string_view name) {
  wirekit::Packet p;
  p.writeInt4(id);
  p.writeString(name);
  return p.buffer;
}

bool pluginSocketsStart() {
  wirekit::TcpConnection c;
  // A failed startup holds no start to give back.
  if (c.startup() != 0) return false;
  return c.cleanup() == 0;
}
