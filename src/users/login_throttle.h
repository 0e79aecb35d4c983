// The wait after wrong passwords: five failures of one account within 15 minutes, and every
// login of that account waits 30 s; each further failure doubles the wait, up to 15 minutes. A
// right password (after the wait) or an administrator ends it. The state is kept with the
// account in the users table, so neither a restart nor another desk on the same database
// starts the count afresh. Times are seconds since the Unix epoch, which a change of the
// clocks' summer time does not move.
#pragma once

#include <cstdint>

namespace vk {

struct TLoginThrottleState {
  // Failures in the current series; 0: none.
  int64_t failures = 0;
  // When the series' first failure happened.
  int64_t firstFailure = 0;
  // Until when the account waits; 0 or a past moment: no wait.
  int64_t lockedUntil = 0;

  bool operator==(const TLoginThrottleState&) const = default;
};

class TLoginThrottle {
 public:
  static constexpr int64_t kFailuresBeforeWait = 5;
  static constexpr int64_t kSeriesSeconds = 15 * 60;
  static constexpr int64_t kFirstWaitSeconds = 30;
  static constexpr int64_t kMaxWaitSeconds = 15 * 60;

  // Seconds still to wait at now; 0 when a login may be tried.
  static int64_t RemainingWait(const TLoginThrottleState& state, int64_t now);
  // The state after a wrong password at now (not during a wait: those attempts are not
  // checked at all).
  static TLoginThrottleState AfterFailure(TLoginThrottleState state, int64_t now);
  // The wait the failure with this number (1-based) in its series sets off; 0 before the fifth.
  static int64_t WaitAfter(int64_t failures);
};

}  // namespace vk
