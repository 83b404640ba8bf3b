// Calls into the shared library and reads back what it built.
#include <cstdio>
#include <string>

#include "plugin.h"
#include "wirekit/packet/packet.h"

int main() {
  wirekit::Packet in(pluginEncode(4'000'000'000U, "plugin"));
  const auto id = in.readInt4();
  const std::string name = in.readString();
  const bool sockets = pluginSocketsStart();
  std::printf("%u %s, sockets %s\n", id, name.c_str(), sockets ? "started" : "failed");
  return id == 4'000'000'000U && name == "plugin" && sockets ? 0 : 1;
}
