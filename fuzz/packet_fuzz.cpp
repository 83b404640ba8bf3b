// Feeds arbitrary bytes and an arbitrary sequence of reads to a Packet, and
// checks what every read promises: a number read either succeeds with the
// decoded bytes and moves the cursor by its width, or throws out_of_range and
// leaves the cursor alone; a string read returns exactly the bytes it covers;
// no read ever changes the buffer. Then the same input is written as fields,
// among them strings taken from the packet's own buffer, and must read back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wirekit/packet/base253.h"
#include "wirekit/packet/packet.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::uint32_t expectedNumber(const std::string& bytes, std::uint32_t at, unsigned width) {
  std::uint8_t b[4] = {wirekit::kBase253Filler, wirekit::kBase253Filler, wirekit::kBase253Filler,
                       wirekit::kBase253Filler};
  for (unsigned i = 0; i < width; ++i) b[i] = static_cast<std::uint8_t>(bytes[at + i]);
  return wirekit::decodeBase253(b[0], b[1], b[2], b[3]);
}

void readNumber(wirekit::Packet& p, unsigned width) {
  const std::uint32_t before = p.cursor;
  const bool fits = before <= p.buffer.size() && p.buffer.size() - before >= width;
  try {
    std::uint32_t value = 0;
    switch (width) {
      case 1: value = p.readInt1(); break;
      case 2: value = p.readInt2(); break;
      case 3: value = p.readInt3(); break;
      default: value = p.readInt4(); break;
    }
    check(fits && p.cursor == before + width && value == expectedNumber(p.buffer, before, width));
  } catch (const std::out_of_range&) {
    check(!fits && p.cursor == before);
  }
}

void readString(wirekit::Packet& p) {
  const std::uint32_t before = p.cursor;
  const bool fits = before <= p.buffer.size() && p.buffer.size() - before >= 2;
  try {
    const std::string text = p.readString();
    check(fits);
    const std::uint32_t length = expectedNumber(p.buffer, before, 2);
    check(p.cursor == before + 2 + length && text == p.buffer.substr(before + 2, length));
  } catch (const std::out_of_range&) {
    check(!fits && p.cursor == before);
  }
}

// Writes fields taken from the input, then reads them back.
void roundTrip(const std::uint8_t* data, std::size_t size) {
  wirekit::Packet out;
  std::vector<std::string> copied;
  std::size_t i = 0;
  const auto next = [&]() -> std::uint32_t { return i < size ? data[i++] : 0U; };
  while (i < size) {
    const std::uint32_t v = next() | next() << 8 | next() << 16 | next() << 24;
    out.writeInt1(static_cast<std::uint8_t>(v));
    out.writeInt2(static_cast<std::uint16_t>(v));
    out.writeInt3(v);
    out.writeInt4(v % (wirekit::kBase253Max4 + 1));
    out.writeString(
        std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, v & 0xFF)));
    const std::string_view own =
        std::string_view(out.buffer).substr((v >> 8) % out.buffer.size(), (v >> 16) & 0xFF);
    copied.emplace_back(own);
    out.writeString(own);
  }
  wirekit::Packet in(out.buffer);
  i = 0;
  std::size_t k = 0;
  while (i < size) {
    const std::uint32_t v = next() | next() << 8 | next() << 16 | next() << 24;
    check(in.readInt1() == (v & 0xFF) % 253);
    check(in.readInt2() == (v & 0xFFFF) % 64'009);
    check(in.readInt3() == v % 16'194'277);
    check(in.readInt4() == v % (wirekit::kBase253Max4 + 1));
    check(in.readString().size() == std::min<std::size_t>(size, v & 0xFF));
    check(in.readString() == copied[k++]);
  }
  check(in.cursor == in.buffer.size());
}

}  // namespace

// Input layout: one byte n, then n bytes of read operations, then the packet's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t opCount = std::min<std::size_t>(data[0], size - 1);
  const std::uint8_t* ops = data + 1;
  wirekit::Packet p(std::string(reinterpret_cast<const char*>(ops + opCount), size - 1 - opCount));
  const std::string original = p.buffer;
  for (std::size_t k = 0; k < opCount; ++k) {
    const std::uint8_t op = ops[k];
    switch (op % 6) {
      case 0: readString(p); break;
      case 5: p.cursor = op / 6U; break;  // jump back or past the end
      default: readNumber(p, op % 6U); break;
    }
  }
  check(p.buffer == original);
  roundTrip(data, std::min<std::size_t>(size, 64));
  return 0;
}
