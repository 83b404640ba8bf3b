// The codec and the packet fields beside baselines that do the same work: the
// base-253 codec against a LEB128 varint codec, writeInt4 against encoding and
// appending the same four bytes, readInt4 against decoding the same fields one
// at a time, and writeString / readString against the same length field and
// bytes put together by hand. Values are uniformly random in the four-digit
// range; compare each pair's times.
//
// Vectorisation: the loops of the codec and read pairs pass each value through
// keepScalar, an empty asm that takes the value in a register, so that neither
// side of a pair is vectorised and both are compared one value at a time
// (benchmark::DoNotOptimize would do it too, but its memory clobber makes the
// packet side reload its cursor and buffer on every field, which no caller's
// loop pays). The write pairs append to a string, which no compiler
// vectorises, and need no barrier.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wirekit/packet/base253.h"
#include "wirekit/packet/packet.h"

namespace {

using wirekit::DigitWord;
using wirekit::Packet;

constexpr std::size_t kValues = 4096;

// Where the compiler has no such asm, DoNotOptimize stands in, on both sides.
template <typename T>
void keepScalar(T& value) {
#if defined(__GNUC__)
  asm volatile("" : "+r"(value));
#else
  benchmark::DoNotOptimize(value);
#endif
}

void setItems(benchmark::State& state, std::size_t perIteration) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
}

const std::vector<std::uint32_t>& randomValues() {
  static const std::vector<std::uint32_t> values = [] {
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::uint32_t> dist(0, wirekit::kBase253Max4);
    std::vector<std::uint32_t> v(kValues);
    for (auto& x : v) x = dist(rng);
    return v;
  }();
  return values;
}

// LEB128: seven bits a byte, low bits first, high bit set on all but the last.
std::size_t leb128Encode(std::uint32_t value, std::uint8_t* out) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

const std::uint8_t* leb128Decode(const std::uint8_t* in, std::uint32_t* value) {
  std::uint32_t result = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = *in++;
    result |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) break;
  }
  *value = result;
  return in;
}

// The four bytes of a value, encoded, as a packet stores them.
std::string encodedValues() {
  std::string bytes;
  for (std::uint32_t v : randomValues()) {
    const DigitWord w = wirekit::encodeBase253(v);
    bytes.append({static_cast<char>(w.b0), static_cast<char>(w.b1), static_cast<char>(w.b2),
                  static_cast<char>(w.b3)});
  }
  return bytes;
}

// --- the codec against LEB128, one value at a time on both sides

void BM_EncodeBase253(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> out(values.size() * 4);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) {
      const DigitWord w = wirekit::encodeBase253(v);
      p[0] = w.b0;
      p[1] = w.b1;
      p[2] = w.b2;
      p[3] = w.b3;
      p += 4;
      keepScalar(p);
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
BENCHMARK(BM_EncodeBase253);

void BM_EncodeLeb128(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> out(values.size() * 5);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) {
      p += leb128Encode(v, p);
      keepScalar(p);
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
BENCHMARK(BM_EncodeLeb128);

void BM_DecodeBase253(benchmark::State& state) {
  const std::string in = encodedValues();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  for (auto _ : state) {
    for (const std::uint8_t* p = bytes; p != bytes + in.size(); p += 4) {
      std::uint32_t v = wirekit::decodeBase253(p[0], p[1], p[2], p[3]);
      keepScalar(v);
    }
  }
  setItems(state, kValues);
}
BENCHMARK(BM_DecodeBase253);

void BM_DecodeLeb128(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> in(values.size() * 5);
  std::size_t size = 0;
  for (std::uint32_t v : values) size += leb128Encode(v, in.data() + size);
  for (auto _ : state) {
    for (const std::uint8_t* p = in.data(); p != in.data() + size;) {
      std::uint32_t v = 0;
      p = leb128Decode(p, &v);
      keepScalar(v);
    }
  }
  setItems(state, values.size());
}
BENCHMARK(BM_DecodeLeb128);

// --- writeInt4 against encoding the value and appending its four bytes,
// --- without the packet's range and size checks

void BM_WriteInt4(benchmark::State& state) {
  const auto& values = randomValues();
  Packet p;
  p.buffer.reserve(values.size() * 4);
  for (auto _ : state) {
    p.buffer.clear();
    for (std::uint32_t v : values) {
      p.writeInt4(v);
    }
    benchmark::DoNotOptimize(p.buffer.data());
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
BENCHMARK(BM_WriteInt4);

void BM_EncodeAppend4(benchmark::State& state) {
  const auto& values = randomValues();
  std::string s;
  s.reserve(values.size() * 4);
  for (auto _ : state) {
    s.clear();
    for (std::uint32_t v : values) {
      const DigitWord w = wirekit::encodeBase253(v);
      const char bytes[4] = {static_cast<char>(w.b0), static_cast<char>(w.b1),
                             static_cast<char>(w.b2), static_cast<char>(w.b3)};
      s.append(bytes, 4);
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
BENCHMARK(BM_EncodeAppend4);

// --- readInt4 against decoding the same fields one at a time from memory,
// --- with no cursor and no bounds check

void BM_ReadInt4(benchmark::State& state) {
  Packet p(encodedValues());
  for (auto _ : state) {
    p.cursor = 0;
    for (std::size_t i = 0; i < kValues; ++i) {
      std::uint32_t v = p.readInt4();
      keepScalar(v);
    }
  }
  setItems(state, kValues);
}
BENCHMARK(BM_ReadInt4);

void BM_DecodeFields4(benchmark::State& state) {
  const std::string in = encodedValues();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) {
      const std::uint8_t* b = bytes + 4 * i;
      std::uint32_t v = wirekit::decodeBase253(b[0], b[1], b[2], b[3]);
      keepScalar(v);
    }
  }
  setItems(state, kValues);
}
BENCHMARK(BM_DecodeFields4);

// --- strings: the two-byte length field and the bytes, by the packet and by hand

const std::vector<std::string>& randomTexts() {
  static const std::vector<std::string> texts = [] {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::size_t> length(0, 64);
    std::vector<std::string> t(1024);
    for (auto& s : t) s.assign(length(rng), 'x');
    return t;
  }();
  return texts;
}

void BM_WriteString(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  p.buffer.reserve(texts.size() * 66);
  for (auto _ : state) {
    p.buffer.clear();
    for (const auto& t : texts) {
      p.writeString(t);
    }
    benchmark::DoNotOptimize(p.buffer.data());
    benchmark::ClobberMemory();
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_WriteString);

void BM_AppendLengthAndString(benchmark::State& state) {
  const auto& texts = randomTexts();
  std::string s;
  s.reserve(texts.size() * 66);
  for (auto _ : state) {
    s.clear();
    for (const auto& t : texts) {
      const DigitWord w = wirekit::encodeBase253(static_cast<std::uint32_t>(t.size()));
      const char length[2] = {static_cast<char>(w.b0), static_cast<char>(w.b1)};
      s.append(length, 2);
      s.append(t);
    }
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_AppendLengthAndString);

void BM_ReadString(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  for (const auto& t : texts) p.writeString(t);
  for (auto _ : state) {
    p.cursor = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) benchmark::DoNotOptimize(p.readString());
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_ReadString);

// The same length fields decoded and the same bytes taken with substr, with no
// bounds check.
void BM_DecodeLengthAndSubstr(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  for (const auto& t : texts) p.writeString(t);
  const std::string& s = p.buffer;
  for (auto _ : state) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(s.data()) + offset;
      const std::size_t length =
          wirekit::decodeBase253(b[0], b[1], wirekit::kBase253Filler, wirekit::kBase253Filler);
      benchmark::DoNotOptimize(s.substr(offset + 2, length));
      offset += 2 + length;
    }
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_DecodeLengthAndSubstr);

}  // namespace

BENCHMARK_MAIN();
