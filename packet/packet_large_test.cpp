// Packets at the edge of the 32-bit cursor: a buffer of 4 GiB. Run alone with
// `ctest -L large`; skipped where size_t is 32 bits or the memory is not free.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include "wirekit/packet/packet.h"

namespace wirekit {
namespace {

using namespace std::string_literals;

constexpr std::uint64_t kTop = Packet::kMaxBufferSize;  // 2^32 - 1
// One allocation for the whole test: the writers' limit, and a few bytes past
// it for a buffer assigned from elsewhere.
constexpr std::uint64_t kCapacity = kTop + 16;
constexpr std::uint64_t kNeeded = kCapacity + (std::uint64_t{1} << 30);

// MemAvailable from /proc/meminfo, or 0 where there is none.
std::uint64_t availableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return 0;
}

void putAt(std::string& buffer, std::uint64_t offset, const std::string& bytes) {
  buffer.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
}

TEST(PacketLarge, FourGibibytesStayWithinTheCursorsReach) {
  if constexpr (sizeof(std::size_t) < 8) {
    GTEST_SKIP() << "a 32-bit size_t cannot hold a 4 GiB buffer";
  } else {
    const std::uint64_t available = availableMemory();
    if (available < kNeeded) {
      GTEST_SKIP() << "needs " << (kNeeded >> 20) << " MiB of free memory, " << (available >> 20)
                   << " MiB available";
    }

    Packet p;
    p.buffer.reserve(kCapacity);

    // Full strings until the next one would not fit, each marked with its
    // index in its first bytes.
    constexpr std::uint64_t kField = 2 + kBase253Max2;
    constexpr std::uint64_t kFull = kTop / kField;  // 67,098
    std::string text(kBase253Max2, 's');
    for (std::uint32_t i = 0; i < kFull; ++i) {
      text.replace(0, 4, reinterpret_cast<const char*>(&i), 4);
      p.writeString(text);
    }
    ASSERT_EQ(p.buffer.size(), kFull * kField);
    const std::size_t before = p.buffer.size();
    EXPECT_THROW(p.writeString(text), std::length_error);
    EXPECT_EQ(p.buffer.size(), before);

    // The rest fills the buffer to exactly the limit; then nothing more fits.
    const std::string tail(kTop - before - 2, 't');
    p.writeString(tail);
    ASSERT_EQ(p.buffer.size(), kTop);
    const std::function<void(Packet&)> kWrites[] = {
        [](Packet& q) { q.writeInt1(1); },    [](Packet& q) { q.writeInt2(1); },
        [](Packet& q) { q.writeInt3(1); },    [](Packet& q) { q.writeInt4(1); },
        [](Packet& q) { q.writeString(""); },
    };
    for (const auto& write : kWrites) {
      EXPECT_THROW(write(p), std::length_error);
      EXPECT_EQ(p.buffer.size(), kTop);
    }

    for (std::uint32_t i = 0; i < kFull; ++i) {
      text.replace(0, 4, reinterpret_cast<const char*>(&i), 4);
      if (p.readString() != text) {
        ADD_FAILURE() << "string " << i << " read back different";
        break;
      }
    }
    EXPECT_EQ(p.readString(), tail);
    EXPECT_EQ(p.cursor, kTop);
    EXPECT_THROW(p.readInt1(), std::out_of_range);

    // A buffer longer than the writers make, from elsewhere: a field that
    // would end past 2^32 - 1 must throw rather than wrap the cursor to 0.
    p.buffer.append(kCapacity - kTop, 'x');
    struct Case {
      const char* name;
      std::uint64_t cursor;
      std::string bytes;
      std::function<std::uint32_t(Packet&)> read;  // nullptr: readString
      bool fits;
    };
    const Case kCases[] = {
        {"int4 ending at the top", kTop - 4, "\x02\x03\x04\x05"s, &Packet::readInt4, true},
        {"int4 one past the top", kTop - 3, "\x02\x03\x04\x05"s, &Packet::readInt4, false},
        {"int1 at the top", kTop, "\x02"s, &Packet::readInt1, false},
        {"string ending at the top", kTop - 4,
         "\x03\xFE"s
         "ab",
         nullptr, true},
        {"string one past the top", kTop - 4,
         "\x04\xFE"s
         "abc",
         nullptr, false},
        {"longest string near the top", kTop - 4, "\xFD\xFD"s, nullptr, false},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.name);
      putAt(p.buffer, c.cursor, c.bytes);
      p.cursor = static_cast<std::uint32_t>(c.cursor);
      const auto read = [&] {
        if (c.read) {
          c.read(p);
        } else {
          p.readString();
        }
      };
      if (c.fits) {
        EXPECT_NO_THROW(read());
        EXPECT_EQ(p.cursor, kTop);
      } else {
        EXPECT_THROW(read(), std::out_of_range);
        EXPECT_EQ(p.cursor, c.cursor);
      }
    }
  }
}

}  // namespace
}  // namespace wirekit
