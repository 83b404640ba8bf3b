// The codec and the packet fields beside baselines that do the same work: the
// base-253 codec against LEB128 varints and protobuf's varint coding, writeInt4
// against encoding and appending the same four bytes, readInt4 against
// decoding the same fields one at a time, and writeString / readString /
// readStringView against the same length field and bytes put together or
// taken apart by hand. Numbers are uniformly random 32-bit values in range
// (argument small:0) or below 16,384 (small:1); compare each pair's times.
//
// Each codec case runs twice. One value at a time: keepScalar passes each
// value (or output pointer) through an empty asm that takes it in a register,
// so that no side is vectorised (benchmark::DoNotOptimize would do it too, but
// its memory clobber makes the packet side reload its cursor and buffer on
// every field, which no caller's loop pays). Vectorisable ("Loop" cases): no
// barrier inside the loop, so the compiler may vectorise or interleave what it
// can; a varint's loop cannot be. The write pairs append to a string, which no
// compiler vectorises, and need no barrier.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if WIREKIT_BENCH_PROTOBUF
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/parse_context.h>
#endif

#include "wirekit/packet/base253.h"
#include "wirekit/packet/packet.h"

namespace {

using wirekit::DigitWord;
using wirekit::Packet;

constexpr std::size_t kValues = 4096;
constexpr std::uint32_t kSmall = 16'384;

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

const std::vector<std::uint32_t>& randomValues(bool small) {
  const auto make = [](std::uint32_t top) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<std::uint32_t> dist(0, top);
    std::vector<std::uint32_t> v(kValues);
    for (auto& x : v) x = dist(rng);
    return v;
  };
  static const std::vector<std::uint32_t> uniform = make(wirekit::kBase253Max4);
  static const std::vector<std::uint32_t> below = make(kSmall - 1);
  return small ? below : uniform;
}

const std::vector<std::uint32_t>& valuesOf(const benchmark::State& state) {
  return randomValues(state.range(0) != 0);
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

// The values as varints, back to back, with room after the last for a
// decoder that may read ahead.
std::vector<std::uint8_t> varints(const std::vector<std::uint32_t>& values, std::size_t& size) {
  std::vector<std::uint8_t> bytes(values.size() * 5 + 16);
  size = 0;
  for (std::uint32_t v : values) size += leb128Encode(v, bytes.data() + size);
  return bytes;
}

// The four bytes of each value, encoded, as a packet stores them.
std::string encodedValues(const std::vector<std::uint32_t>& values) {
  std::string bytes;
  for (std::uint32_t v : values) {
    const DigitWord w = wirekit::encodeBase253(v);
    bytes.append({static_cast<char>(w.b0), static_cast<char>(w.b1), static_cast<char>(w.b2),
                  static_cast<char>(w.b3)});
  }
  return bytes;
}

// --- encoding: base 253 (four bytes a value), LEB128 and protobuf (one to five)

template <bool Scalar>
void encodeBase253(benchmark::State& state) {
  const auto& values = valuesOf(state);
  std::vector<std::uint8_t> out(values.size() * 4);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) {
      const DigitWord w = wirekit::encodeBase253(v);
      std::memcpy(p, &w, sizeof w);
      p += 4;
      if constexpr (Scalar) keepScalar(p);
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}

template <bool Scalar>
void encodeLeb128(benchmark::State& state) {
  const auto& values = valuesOf(state);
  std::vector<std::uint8_t> out(values.size() * 5);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) {
      p += leb128Encode(v, p);
      if constexpr (Scalar) keepScalar(p);
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}

void BM_Encode_Base253(benchmark::State& state) {
  encodeBase253<true>(state);
}
void BM_Encode_Leb128(benchmark::State& state) {
  encodeLeb128<true>(state);
}
void BM_EncodeLoop_Base253(benchmark::State& state) {
  encodeBase253<false>(state);
}
void BM_EncodeLoop_Leb128(benchmark::State& state) {
  encodeLeb128<false>(state);
}
BENCHMARK(BM_Encode_Base253)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_Encode_Leb128)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeLoop_Base253)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeLoop_Leb128)->ArgName("small")->Arg(0)->Arg(1);

#if WIREKIT_BENCH_PROTOBUF
template <bool Scalar>
void encodeProtobuf(benchmark::State& state) {
  const auto& values = valuesOf(state);
  std::vector<std::uint8_t> out(values.size() * 5);
  for (auto _ : state) {
    std::uint8_t* p = out.data();
    for (std::uint32_t v : values) {
      p = google::protobuf::io::CodedOutputStream::WriteVarint32ToArray(v, p);
      if constexpr (Scalar) keepScalar(p);
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
void BM_Encode_Protobuf(benchmark::State& state) {
  encodeProtobuf<true>(state);
}
void BM_EncodeLoop_Protobuf(benchmark::State& state) {
  encodeProtobuf<false>(state);
}
BENCHMARK(BM_Encode_Protobuf)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_EncodeLoop_Protobuf)->ArgName("small")->Arg(0)->Arg(1);
#endif

// --- decoding the same values; the loop cases write each value out

template <bool Scalar>
void decodeBase253(benchmark::State& state) {
  const auto& values = valuesOf(state);
  const std::string in = encodedValues(values);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(in.data());
  std::vector<std::uint32_t> out(values.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint8_t* b = bytes + 4 * i;
      std::uint32_t v = wirekit::decodeBase253(b[0], b[1], b[2], b[3]);
      if constexpr (Scalar) keepScalar(v);
      out[i] = v;
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}

template <bool Scalar>
void decodeLeb128(benchmark::State& state) {
  const auto& values = valuesOf(state);
  std::size_t size = 0;
  const std::vector<std::uint8_t> in = varints(values, size);
  std::vector<std::uint32_t> out(values.size());
  for (auto _ : state) {
    const std::uint8_t* p = in.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::uint32_t v = 0;
      p = leb128Decode(p, &v);
      if constexpr (Scalar) keepScalar(v);
      out[i] = v;
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}

void BM_Decode_Base253(benchmark::State& state) {
  decodeBase253<true>(state);
}
void BM_Decode_Leb128(benchmark::State& state) {
  decodeLeb128<true>(state);
}
void BM_DecodeLoop_Base253(benchmark::State& state) {
  decodeBase253<false>(state);
}
void BM_DecodeLoop_Leb128(benchmark::State& state) {
  decodeLeb128<false>(state);
}
BENCHMARK(BM_Decode_Base253)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_Decode_Leb128)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeLoop_Base253)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeLoop_Leb128)->ArgName("small")->Arg(0)->Arg(1);

#if WIREKIT_BENCH_PROTOBUF
// The parser's own varint reader: one and two bytes inline, longer ones out of line.
template <bool Scalar>
void decodeProtobuf(benchmark::State& state) {
  const auto& values = valuesOf(state);
  std::size_t size = 0;
  const std::vector<std::uint8_t> in = varints(values, size);
  std::vector<std::uint32_t> out(values.size());
  for (auto _ : state) {
    const auto* p = reinterpret_cast<const char*>(in.data());
    for (std::size_t i = 0; i < values.size(); ++i) {
      std::uint32_t v = 0;
      p = google::protobuf::internal::VarintParse(p, &v);
      if constexpr (Scalar) keepScalar(v);
      out[i] = v;
    }
    benchmark::ClobberMemory();
  }
  setItems(state, values.size());
}
void BM_Decode_Protobuf(benchmark::State& state) {
  decodeProtobuf<true>(state);
}
void BM_DecodeLoop_Protobuf(benchmark::State& state) {
  decodeProtobuf<false>(state);
}
BENCHMARK(BM_Decode_Protobuf)->ArgName("small")->Arg(0)->Arg(1);
BENCHMARK(BM_DecodeLoop_Protobuf)->ArgName("small")->Arg(0)->Arg(1);
#endif

// --- writeInt4 against encoding the value and appending its four bytes,
// --- without the packet's range and size checks

void BM_WriteInt4(benchmark::State& state) {
  const auto& values = randomValues(false);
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
  const auto& values = randomValues(false);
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
  Packet p(encodedValues(randomValues(false)));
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
  const std::string in = encodedValues(randomValues(false));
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

void BM_ReadStringView(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  for (const auto& t : texts) p.writeString(t);
  for (auto _ : state) {
    p.cursor = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::string_view text = p.readStringView();
      const char* data = text.data();
      std::size_t size = text.size();
      keepScalar(data);
      keepScalar(size);
    }
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_ReadStringView);

// The same fields as views made by hand, with no bounds check.
void BM_DecodeLengthAndView(benchmark::State& state) {
  const auto& texts = randomTexts();
  Packet p;
  for (const auto& t : texts) p.writeString(t);
  const std::string_view s = p.buffer;
  for (auto _ : state) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto* b = reinterpret_cast<const std::uint8_t*>(s.data()) + offset;
      const std::size_t length =
          wirekit::decodeBase253(b[0], b[1], wirekit::kBase253Filler, wirekit::kBase253Filler);
      const std::string_view text(s.data() + offset + 2, length);
      const char* data = text.data();
      std::size_t size = text.size();
      keepScalar(data);
      keepScalar(size);
      offset += 2 + length;
    }
  }
  setItems(state, texts.size());
}
BENCHMARK(BM_DecodeLengthAndView);

}  // namespace

BENCHMARK_MAIN();
