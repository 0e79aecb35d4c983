// The copy of the login list kept in the data folder, so that a cashier can log in while the
// database cannot be reached: the active accounts with their password hashes (never a password),
// each account's wait after wrong passwords, and the wrong passwords typed while the database
// was away, which are added to the account's count once it answers again. Written atomically,
// readable by the owner only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "users/login_throttle.h"

namespace vk {

// The file's name in the data folder.
inline constexpr const char* kUserCacheFileName = "users.cache";

struct TCachedAccount {
  int32_t id = 0;
  int32_t idGroup = 0;
  std::string name;
  std::string surname;
  std::string passwordHash;
  std::string softnetId;
  // The wait state as the database had it (and as wrong passwords while away changed it).
  TLoginThrottleState throttle;
  // When each wrong password since the database was last reached was typed (seconds since the
  // Unix epoch), oldest first: not in the database's count yet.
  std::vector<int64_t> awayFailures;

  bool operator==(const TCachedAccount&) const = default;
};

using TUserCache = std::map<int32_t, TCachedAccount>;

// Replaces the file; raises std::runtime_error with the system's reason.
void WriteUserCache(const std::filesystem::path& file, const TUserCache& cache);
// The accounts of the file; nothing when there is none or it cannot be read (logged).
std::optional<TUserCache> ReadUserCache(const std::filesystem::path& file);

// The account's state in the database (now) with the wrong passwords typed while it was away
// added in the order they came; a wait they set off here lasts at least as long as it did here.
TLoginThrottleState MergeAwayFailures(TLoginThrottleState database,
                                      const std::vector<int64_t>& awayFailures,
                                      const TLoginThrottleState& here);

}  // namespace vk
