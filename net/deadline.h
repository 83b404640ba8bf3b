// The end of a wait given in milliseconds, for the toolkit's own waiting
// loops: every "time left" is computed here. Internal, never installed.
#pragma once

#include <algorithm>
#include <chrono>
#include <climits>

namespace wirekit::detail {

// A negative time has no end.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Deadline(int timeoutMs)
      : unlimited(timeoutMs < 0), end(Clock::now() + std::chrono::milliseconds(timeoutMs)) {}

  [[nodiscard]] bool passed() const { return !unlimited && Clock::now() >= end; }
  // What is left, rounded up, for a wait call: -1 without an end.
  [[nodiscard]] int left() const {
    if (unlimited) return -1;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, INT_MAX));
  }
  // What is left of this one or of other, whichever ends first.
  [[nodiscard]] int leftOfEarlier(const Deadline& other) const {
    const int mine = left();
    const int theirs = other.left();
    if (mine < 0) return theirs;
    return theirs < 0 ? mine : std::min(mine, theirs);
  }

 private:
  bool unlimited;
  Clock::time_point end;
};

}  // namespace wirekit::detail
