// The search for a database that could not be used at the start: attempts run off the
// user-interface thread until one gives a ready connection, which arrives there once; an
// attempt that hangs (a connect time-out) neither holds that thread nor the program's end.
#include "storage/database_retry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "storage/database.h"
#include "support/executor_thread.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait_until.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr TDatabaseRetry::TOptions kQuick{1ms, 10ms};

TEST(DatabaseRetryTest, TriesUntilReadyAndHandsTheConnectionToTheUserInterfaceThreadOnce) {
  test::TempDir dir;
  const auto file = dir.path() / "data.dbs";
  test::ScopedUiThread ui;
  std::atomic<int> attempts{0};
  std::atomic<bool> available{false};
  int handed = 0;
  bool onUiThread = false;
  int64_t users = -1;
  TDatabaseRetry retry(
      [&](TSqlConnection& connection) {
        ++attempts;
        if (!available) throw std::runtime_error("not there yet");
        OpenReadyFile(connection, file);
      },
      [&](std::unique_ptr<TSqlConnection> connection) {
        ++handed;
        onUiThread = ui.executor().IsUiThread();
        TSqlQuery q(*connection);
        q.Open("SELECT COUNT(*) FROM users");
        users = q.AsInteger(0);
      },
      kQuick);
  ASSERT_TRUE(test::WaitUntil([&] { return retry.Failures() >= 3; }));
  EXPECT_EQ(retry.LastFailure(), "not there yet");
  {
    TSqlConnection c;
    test::OpenNewDatabase(c, file);
  }
  available = true;
  int seen = 0;
  ASSERT_TRUE(test::WaitUntil([&] {
    ui.executor().RunAndWait([&] { seen = handed; });
    return seen == 1;
  }));
  const int after = attempts;
  ui.executor().RunAndWait([&] {
    EXPECT_TRUE(onUiThread);
    EXPECT_EQ(users, 0);
  });
  // Found once: no attempt follows.
  ASSERT_TRUE(test::WaitUntil([&] { return attempts == after; }));
  ui.executor().RunAndWait([&] { EXPECT_EQ(handed, 1); });
}

// Stands for a connect to a host that does not answer: it ends when the test lets it.
class THeldAttempt {
 public:
  void Hold() {
    std::unique_lock lock(FMutex);
    FHeld = true;
    FCv.notify_all();
    FCv.wait(lock, [&] { return FReleased; });
  }
  bool Held() {
    std::lock_guard lock(FMutex);
    return FHeld;
  }
  void Release() {
    std::lock_guard lock(FMutex);
    FReleased = true;
    FCv.notify_all();
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FHeld = false;
  bool FReleased = false;
};

TEST(DatabaseRetryTest, AHangingAttemptDoesNotHoldTheEnd) {
  test::ScopedUiThread ui;
  auto held = std::make_shared<THeldAttempt>();
  std::atomic<bool> handed{false};
  {
    TDatabaseRetry retry([held](TSqlConnection&) { held->Hold(); },
                         [&](std::unique_ptr<TSqlConnection>) { handed = true; }, kQuick);
    ASSERT_TRUE(test::WaitUntil([&] { return held->Held(); }));
  }  // gone while the attempt still hangs
  held->Release();
  // The attempt ends on its own and hands nothing to an owner that has gone.
  ui.executor().RunAndWait([] {});
  EXPECT_FALSE(handed);
}

}  // namespace
}  // namespace vk
