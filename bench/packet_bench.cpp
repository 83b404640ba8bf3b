// The codec and the packet fields beside their baselines: a LEB128 varint codec,
// raw 4-byte appends and loads, and plain std::string append and substr. Values
// are uniformly random in the four-digit range; compare each pair's times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "packet/base253.h"
#include "packet/packet.h"

namespace {

using wirekit::DigitWord;
using wirekit::Packet;

constexpr std::size_t kValues = 4096;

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
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_EncodeBase253);

void BM_EncodeLeb128(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> out(values.size() * 5);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) p += leb128Encode(v, p);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_EncodeLeb128);

void BM_DecodeBase253(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> in;
  for (std::uint32_t v : values) {
    const DigitWord w = wirekit::encodeBase253(v);
    in.insert(in.end(), {w.b0, w.b1, w.b2, w.b3});
  }
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (const std::uint8_t* p = in.data(); p != in.data() + in.size(); p += 4) {
      sum += wirekit::decodeBase253(p[0], p[1], p[2], p[3]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_DecodeBase253);

void BM_DecodeLeb128(benchmark::State& state) {
  const auto& values = randomValues();
  std::vector<std::uint8_t> in(values.size() * 5);
  std::size_t size = 0;
  for (std::uint32_t v : values) size += leb128Encode(v, in.data() + size);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (const std::uint8_t* p = in.data(); p != in.data() + size;) {
      std::uint32_t v = 0;
      p = leb128Decode(p, &v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_DecodeLeb128);

void BM_WriteInt4(benchmark::State& state) {
  const auto& values = randomValues();
  Packet p;
  p.buffer.reserve(values.size() * 4);
  for (auto _ : state) {
    p.buffer.clear();
    for (std::uint32_t v : values) p.writeInt4(v);
    benchmark::DoNotOptimize(p.buffer.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_WriteInt4);

void BM_AppendRaw4(benchmark::State& state) {
  const auto& values = randomValues();
  std::string s;
  s.reserve(values.size() * 4);
  for (auto _ : state) {
    s.clear();
    for (std::uint32_t v : values) s.append(reinterpret_cast<const char*>(&v), 4);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_AppendRaw4);

void BM_ReadInt4(benchmark::State& state) {
  const auto& values = randomValues();
  Packet p;
  for (std::uint32_t v : values) p.writeInt4(v);
  for (auto _ : state) {
    p.cursor = 0;
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) sum += p.readInt4();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_ReadInt4);

// The same bytes decoded straight from memory, with no cursor and no bounds check.
void BM_DecodeFromMemory4(benchmark::State& state) {
  const auto& values = randomValues();
  Packet p;
  for (std::uint32_t v : values) p.writeInt4(v);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.buffer.data());
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint8_t* b = bytes + 4 * i;
      sum += wirekit::decodeBase253(b[0], b[1], b[2], b[3]);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values.size()));
}
BENCHMARK(BM_DecodeFromMemory4);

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
    for (const auto& t : texts) p.writeString(t);
    benchmark::DoNotOptimize(p.buffer.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_WriteString);

void BM_AppendString(benchmark::State& state) {
  const auto& texts = randomTexts();
  std::string s;
  s.reserve(texts.size() * 66);
  for (auto _ : state) {
    s.clear();
    for (const auto& t : texts) s.append(t);
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_AppendString);

void BM_ReadString(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  for (const auto& t : texts) p.writeString(t);
  for (auto _ : state) {
    p.cursor = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) benchmark::DoNotOptimize(p.readString());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_ReadString);

// substr of the same bytes at offsets known in advance.
void BM_Substr(benchmark::State& state) {
  const auto& texts = randomTexts();
  std::string s;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& t : texts) {
    spans.emplace_back(s.size(), t.size());
    s.append(t);
  }
  for (auto _ : state) {
    for (const auto& [offset, length] : spans) benchmark::DoNotOptimize(s.substr(offset, length));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
}
BENCHMARK(BM_Substr);

}  // namespace

BENCHMARK_MAIN();
