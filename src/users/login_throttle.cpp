#include "users/login_throttle.h"

#include <algorithm>

namespace vk {

int64_t TLoginThrottle::RemainingWait(const TLoginThrottleState& state, int64_t now) {
  return state.lockedUntil > now ? state.lockedUntil - now : 0;
}

int64_t TLoginThrottle::WaitAfter(int64_t failures) {
  if (failures < kFailuresBeforeWait) return 0;
  int64_t wait = kFirstWaitSeconds;
  for (int64_t i = kFailuresBeforeWait; i < failures && wait < kMaxWaitSeconds; ++i) wait *= 2;
  return std::min(wait, kMaxWaitSeconds);
}

TLoginThrottleState TLoginThrottle::AfterFailure(TLoginThrottleState state, int64_t now) {
  // Before the first wait a series lasts 15 minutes from its first failure; once waits have
  // begun it lasts until 15 quiet minutes have passed after the last wait.
  const bool waiting = state.failures >= kFailuresBeforeWait;
  const int64_t seriesEnd =
      waiting ? state.lockedUntil + kSeriesSeconds : state.firstFailure + kSeriesSeconds;
  if (state.failures <= 0 || now > seriesEnd || now < state.firstFailure) {
    state = TLoginThrottleState{};
    state.firstFailure = now;
  }
  ++state.failures;
  const int64_t wait = WaitAfter(state.failures);
  state.lockedUntil = wait > 0 ? now + wait : 0;
  return state;
}

}  // namespace vk
