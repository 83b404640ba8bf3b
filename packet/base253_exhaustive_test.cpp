// Every number from 0 to the four-digit maximum encodes without a zero byte and
// decodes back to itself, and every 32-bit number encodes as dividing by the
// place values gives it, above the maximum too. The ranges are split over all
// cores.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "wirekit/packet/base253.h"

namespace wirekit {
namespace {

// Returns the first value in [first, last] that fails, or last + 1 if none does.
std::uint64_t firstFailure(std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t v = first; v <= last; ++v) {
    const DigitWord w = encodeBase253(static_cast<std::uint32_t>(v));
    const bool zeroByte = w.b0 == 0 || w.b1 == 0 || w.b2 == 0 || w.b3 == 0;
    if (zeroByte || decodeBase253(w.b0, w.b1, w.b2, w.b3) != v) return v;
  }
  return last + 1;
}

// The encoding by its definition: a division by each place value, and the
// filler above the top digit.
std::uint32_t dividedBytes(std::uint32_t v) {
  const std::uint32_t q1 = v / 253;
  const std::uint32_t q2 = v / 64'009;
  const std::uint32_t q3 = v / 16'194'277;
  const std::uint32_t b0 = v - q1 * 253 + 1;
  const std::uint32_t b1 = v > kBase253Max1 ? (q1 - q2 * 253 + 1) : kBase253Filler;
  const std::uint32_t b2 = v > kBase253Max2 ? (q2 - q3 * 253 + 1) : kBase253Filler;
  const std::uint32_t b3 = v > kBase253Max3 ? ((q3 + 1) & 0xFFU) : kBase253Filler;
  return b0 | b1 << 8 | b2 << 16 | b3 << 24;
}

// Returns the first value in [first, last] whose four- or three-byte encoding
// differs from dividedBytes, or last + 1 if none does.
std::uint64_t firstDifference(std::uint64_t first, std::uint64_t last) {
  for (std::uint64_t v = first; v <= last; ++v) {
    const auto value = static_cast<std::uint32_t>(v);
    const std::uint32_t expected = dividedBytes(value);
    const DigitWord w = encodeBase253(value);
    const std::uint32_t got = std::uint32_t{w.b0} | std::uint32_t{w.b1} << 8 |
                              std::uint32_t{w.b2} << 16 | std::uint32_t{w.b3} << 24;
    const std::uint32_t three = base253_internal::digitBytes<3>(value) & 0xFF'FFFFU;
    if (got != expected || three != (expected & 0xFF'FFFFU)) return v;
  }
  return last + 1;
}

// The first value in [0, count) for which check(first, last) finds a fault, or
// count; chunks handed out on demand keep every core busy to the end, even on
// a machine where other work takes some of them.
template <typename Check>
std::uint64_t firstOverAllCores(std::uint64_t count, Check check) {
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
  constexpr std::uint64_t kChunk = std::uint64_t{1} << 24;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> failure{count};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (std::uint64_t first; (first = next.fetch_add(kChunk)) < count;) {
        const std::uint64_t last = std::min(first + kChunk, count) - 1;
        const std::uint64_t bad = check(first, last);
        if (bad <= last) {
          std::uint64_t seen = failure.load();
          while (bad < seen && !failure.compare_exchange_weak(seen, bad)) {
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  return failure.load();
}

TEST(Base253Exhaustive, EveryThirtyTwoBitValueEncodesAsTheDivisionsGiveIt) {
  constexpr std::uint64_t kCount = std::uint64_t{1} << 32;
  EXPECT_EQ(firstOverAllCores(kCount, firstDifference), kCount)
      << "first value whose encoding differs";
}

TEST(Base253Exhaustive, EveryValueInRangeRoundTrips) {
  constexpr std::uint64_t kCount = std::uint64_t{kBase253Max4} + 1;
  EXPECT_EQ(firstOverAllCores(kCount, firstFailure), kCount)
      << "first value that does not round-trip";
}

}  // namespace
}  // namespace wirekit
