// The Pluxee voucher budget searched in full, without the cut-offs of the KX-22's own search: the
// reference its first solution is checked against in the tests and the benchmark.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace vk::test {

// Chooses how many of the observed vouchers of 100, 50, 20 and 10 (in that order) make up count
// vouchers worth total; false when no choice does. Depth-first, largest number first.
inline bool PlainSearch(const std::array<int64_t, 4>& observed, int level, int64_t count,
                        int64_t total, std::array<int64_t, 4>& chosen) {
  static constexpr int64_t kDenoms[] = {100, 50, 20, 10};
  if (level == 4) return count == 0 && total == 0;
  for (int64_t n = std::min(observed[level], count); n >= 0; --n) {
    if (kDenoms[level] * n > total) continue;
    if (PlainSearch(observed, level + 1, count - n, total - kDenoms[level] * n, chosen)) {
      chosen[level] = n;
      return true;
    }
  }
  return false;
}

}  // namespace vk::test
