// The copy of the login list for a start without the database: what it keeps survives the file,
// a file this program did not write is no copy, and the wrong passwords typed while the
// database was away add to the database's count without dropping what it counted itself.
#include "users/user_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

using test::WriteFileBytes;

TEST(UserCacheTest, KeepsEveryAccountWithItsWaitAndItsWrongPasswords) {
  test::TempDir dir;
  const auto file = dir.path() / kUserCacheFileName;
  TUserCache cache;
  cache[1] = {1,          1, "Jan", "Kowalski", "pbkdf2-sha512$1000$c2Fs$a2V5", "A1", {2, 1000, 0},
              {990, 1000}};
  cache[7] = {7, 3, "Zofia", "Żółć", "ABCDEF", "", {}, {}};
  WriteUserCache(file, cache);
  const std::optional<TUserCache> back = ReadUserCache(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cache);
}

TEST(UserCacheTest, AFileThisProgramDidNotWriteIsNoCopy) {
  test::TempDir dir;
  const auto file = dir.path() / kUserCacheFileName;
  EXPECT_FALSE(ReadUserCache(file));  // none yet: nothing to tell
  test::TLogCapture log;
  for (const char* text : {"", "not json", "{\"format\":2,\"accounts\":[]}",
                           "{\"format\":1,\"accounts\":[{\"id\":1}]}", "[1,2,3]"}) {
    SCOPED_TRACE(text);
    WriteFileBytes(file, text);
    EXPECT_FALSE(ReadUserCache(file));
  }
  EXPECT_EQ(log.Texts(llError).size(), 5u);
}

TEST(UserCacheTest, WrongPasswordsWhileAwayAddToWhatTheDatabaseCounted) {
  constexpr int64_t t = 1'700'000'000;
  struct TCase {
    const char* name;
    TLoginThrottleState database;
    std::vector<int64_t> away;
    TLoginThrottleState here;
    TLoginThrottleState expected;
  };
  const TCase cases[] = {
      {"five away, none in the database: the wait of the fifth",
       {},
       {t, t + 1, t + 2, t + 3, t + 4},
       {5, t, t + 34},
       {5, t, t + 34}},
      {"another desk counted three after ours began: one series of five",
       {3, t + 60, 0},
       {t, t + 10},
       {2, t, 0},
       {5, t + 60, t + 60 + TLoginThrottle::kFirstWaitSeconds}},
      {"the database's series ended long ago: a new one",
       {4, t - 3600, 0},
       {t},
       {1, t, 0},
       {1, t, 0}},
      {"a wait set off here lasts at least as long as it did here",
       {},
       {t},
       {6, t, t + 600},
       {1, t, t + 600}},
      {"nothing typed while away: the database's state as it is", {2, t, 0}, {}, {}, {2, t, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MergeAwayFailures(c.database, c.away, c.here), c.expected);
  }
}

}  // namespace
}  // namespace vk
