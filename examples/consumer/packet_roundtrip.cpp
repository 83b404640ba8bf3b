// Builds a packet of numbers and a string, then takes it apart again.
#include <cstdio>
#include <string>

#include "wirekit/packet/packet.h"

int main() {
  wirekit::Packet out;
  out.writeInt2(2024);
  out.writeString("hello");
  out.writeInt4(4'000'000'000U);

  wirekit::Packet in(out.buffer);
  const auto year = in.readInt2();
  const std::string word = in.readString();
  const auto big = in.readInt4();
  std::printf("%u %s %u (%zu bytes)\n", year, word.c_str(), big, out.buffer.size());
  return year == 2024 && word == "hello" && big == 4'000'000'000U ? 0 : 1;
}
