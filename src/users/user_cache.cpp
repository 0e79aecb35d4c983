/*
 * Turns the map of cached accounts into one JSON document and back, and folds failures recorded
 * without the database into a throttle state. Writing hands the whole text to an atomic file
 * replacement and lets its errors reach the caller. Reading logs what goes wrong and returns
 * nothing, so a caller gets either a complete list or none. The format number written beside the
 * accounts has to match on reading.
 */
#include "users/user_cache.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/log.h"
#include "platform/atomic_file.h"
#include "storage/sql.h"

namespace vk {

namespace {

// Compared for equality on reading, so changing it makes files with the old number count as
// unreadable.
constexpr int kFormat = 1;
// Far more than any desk has accounts, small enough to read at once: a bigger file is no copy
// this program wrote.
constexpr std::uintmax_t kMaxFileBytes = 16 * 1024 * 1024;

nlohmann::json AccountToJson(const TCachedAccount& a) {
  return {{"id", a.id},
          {"group", a.idGroup},
          {"name", a.name},
          {"surname", a.surname},
          {"hash", a.passwordHash},
          {"softnetId", a.softnetId},
          {"failures", a.throttle.failures},
          {"firstFailure", a.throttle.firstFailure},
          {"lockedUntil", a.throttle.lockedUntil},
          {"awayFailures", a.awayFailures}};
}

// The first five keys are required: at() throws when one is missing, and ReadUserCache then gives
// up the whole file. The remaining keys may be absent and become empty or zero.
TCachedAccount AccountFromJson(const nlohmann::json& j) {
  TCachedAccount a;
  a.id = j.at("id").get<int32_t>();
  a.idGroup = j.at("group").get<int32_t>();
  a.name = j.at("name").get<std::string>();
  a.surname = j.at("surname").get<std::string>();
  a.passwordHash = j.at("hash").get<std::string>();
  a.softnetId = j.value("softnetId", std::string());
  a.throttle.failures = j.value("failures", int64_t{0});
  a.throttle.firstFailure = j.value("firstFailure", int64_t{0});
  a.throttle.lockedUntil = j.value("lockedUntil", int64_t{0});
  a.awayFailures = j.value("awayFailures", std::vector<int64_t>());
  std::sort(a.awayFailures.begin(), a.awayFailures.end());
  return a;
}

}  // namespace

void WriteUserCache(const std::filesystem::path& file, const TUserCache& cache) {
  nlohmann::json accounts = nlohmann::json::array();
  for (const auto& [id, account] : cache) accounts.push_back(AccountToJson(account));
  const nlohmann::json doc = {{"format", kFormat}, {"accounts", accounts}};
  platform::WritePrivateFileAtomically(file, doc.dump());
}

std::optional<TUserCache> ReadUserCache(const std::filesystem::path& file) {
  constexpr const char* kSource = "TdmUsers.ReadUserCache";
  std::error_code ec;
  // A missing file returns before the try block, so it is not logged as an error.
  if (!std::filesystem::exists(file, ec)) return std::nullopt;
  try {
    if (std::filesystem::file_size(file) > kMaxFileBytes)
      throw std::runtime_error("file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("file cannot be opened");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const nlohmann::json doc = nlohmann::json::parse(text);
    if (doc.at("format").get<int>() != kFormat) throw std::runtime_error("unknown format");
    TUserCache cache;
    for (const nlohmann::json& j : doc.at("accounts")) {
      TCachedAccount account = AccountFromJson(j);
      // With a repeated id the last entry in the file wins.
      cache[account.id] = std::move(account);
    }
    return cache;
  } catch (const std::exception& e) {
    AddToLog(llError, kSource, "copy of the user list %s cannot be read: %s",
             {PathToUtf8(file), e.what()});
    return std::nullopt;
  }
}

TLoginThrottleState MergeAwayFailures(TLoginThrottleState database,
                                      const std::vector<int64_t>& awayFailures,
                                      const TLoginThrottleState& here) {
  // With firstFailure 1000, a failure at 900 is counted as if at 1000, while one at 1100 keeps its
  // time.
  for (const int64_t at : awayFailures) {
    // A failure from before the series the database holds now belongs to it, not to a new one
    // that would forget the series.
    database = TLoginThrottle::AfterFailure(database, std::max(at, database.firstFailure));
  }
  // The later end wins: 500 in the database and 800 here give 800.
  database.lockedUntil = std::max(database.lockedUntil, here.lockedUntil);
  return database;
}

}  // namespace vk
