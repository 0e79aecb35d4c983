// The task helper: work runs on the worker in order, its answer is either taken by a caller that
// waited for it or delivered once on the user-interface thread, and never to an owner that has
// gone.
#include "base/async_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <vector>

#include "support/executor_thread.h"
#include "support/wait_until.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

TEST(AsyncTask, TasksRunOnTheWorkerInOrder) {
  TTaskThread worker("test");
  std::vector<int> order;
  std::promise<void> done;
  for (int i = 0; i < 50; ++i)
    worker.Post([&, i] {
      EXPECT_TRUE(worker.IsCurrent());
      order.push_back(i);
      if (i == 49) done.set_value();
    });
  done.get_future().wait();
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[size_t(i)], i);
  EXPECT_FALSE(worker.IsCurrent());
}

TEST(AsyncTask, AnAnswerTakenByTheWaitingCallerIsNotCalledBack) {
  test::ScopedUiThread ui;
  TTaskThread worker("test");
  TLifeToken life;
  std::atomic<int> calledBack{0};
  int taken = 0;
  ui.executor().RunAndWait([&] {
    auto answer = RunThenCallback<int>(
        worker, [] { return 7; }, life.Watch(), [&](int) { ++calledBack; });
    ASSERT_TRUE(answer.WaitFor(20s));
    taken = answer.Take();
  });
  EXPECT_EQ(taken, 7);
  // Whatever may have been posted has run by the time a later call runs.
  ui.executor().RunAndWait([] {});
  EXPECT_EQ(calledBack, 0);
}

TEST(AsyncTask, ALateAnswerComesOnTheUserInterfaceThreadOnlyWhileItsOwnerLives) {
  test::ScopedUiThread ui;
  TTaskThread worker("test");
  for (const bool ownerGoes : {false, true}) {
    SCOPED_TRACE(ownerGoes);
    auto life = std::make_unique<TLifeToken>();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calledBack{0};
    std::atomic<bool> onUi{false};
    ui.executor().RunAndWait([&] {
      auto answer = RunThenCallback<int>(
          worker,
          [released] {
            released.wait();
            return 1;
          },
          life->Watch(),
          [&](int value) {
            onUi = ui.executor().IsUiThread();
            calledBack += value;
          });
      EXPECT_FALSE(answer.WaitFor(10ms));  // the caller gives up; the answer comes later
      if (ownerGoes) life->End();
    });
    release.set_value();
    if (!ownerGoes) {
      ASSERT_TRUE(test::WaitUntil([&] { return calledBack == 1; }));
      EXPECT_TRUE(onUi);
    }
    // Whatever the worker posted has run once both have moved on.
    std::promise<void> drained;
    worker.Post([&] { drained.set_value(); });
    drained.get_future().wait();
    ui.executor().RunAndWait([] {});
    EXPECT_EQ(calledBack, ownerGoes ? 0 : 1);
  }
}

TEST(AsyncTask, WhatTheTaskRaisesReachesTheCallerThatTakesTheAnswer) {
  TTaskThread worker("test");
  TLifeToken life;
  auto answer = RunThenCallback<int>(
      worker, []() -> int { throw std::runtime_error("refused"); }, life.Watch(), nullptr);
  ASSERT_TRUE(answer.WaitFor(20s));
  EXPECT_THROW(answer.Take(), std::runtime_error);
}

}  // namespace
}  // namespace vk
