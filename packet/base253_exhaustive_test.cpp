// Every number from 0 to the four-digit maximum encodes without a zero byte and
// decodes back to itself. The range is split over all cores.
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

TEST(Base253Exhaustive, EveryValueInRangeRoundTrips) {
  constexpr std::uint64_t kCount = std::uint64_t{kBase253Max4} + 1;
  const unsigned workers = std::max(1U, std::thread::hardware_concurrency());
  // Small chunks handed out on demand keep every core busy to the end, even on
  // a machine where other work takes some of them.
  constexpr std::uint64_t kChunk = std::uint64_t{1} << 24;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> failure{kCount};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < workers; ++t) {
    threads.emplace_back([&] {
      for (std::uint64_t first; (first = next.fetch_add(kChunk)) < kCount;) {
        const std::uint64_t last = std::min(first + kChunk, kCount) - 1;
        const std::uint64_t bad = firstFailure(first, last);
        if (bad <= last) {
          std::uint64_t seen = failure.load();
          while (bad < seen && !failure.compare_exchange_weak(seen, bad)) {
          }
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failure.load(), kCount) << "first value that does not round-trip";
}

}  // namespace
}  // namespace wirekit
