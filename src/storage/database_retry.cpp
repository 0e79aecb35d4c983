/*
 * Looks for a usable database connection in the background and hands the first ready one to the
 * user-interface thread. Loop pauses, runs Attempt and either posts the connection or lengthens
 * the pause. Each connect runs on a detached thread that shares its outcome through
 * reference-counted state, so a blocked connect can outlive whoever waited for it. AttemptReady is
 * the one-off form, with an optional limit in place of the stop flag.
 */
#include "storage/database_retry.h"

#include <algorithm>
#include <exception>

#include "base/log.h"
#include "base/ui_dispatch.h"

namespace vk {

namespace {
constexpr const char* kSource = "TDatabaseRetry";
}  // namespace

TReadyAttempt AttemptReady(const std::function<void(TSqlConnection&)>& connect,
                           std::optional<std::chrono::milliseconds> limit) {
  struct TShared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    TReadyAttempt result;
  };
  // Held by both the waiter and the detached thread, so a late result still has somewhere to go
  // after a time-out.
  auto shared = std::make_shared<TShared>();
  std::thread([shared, connect] {
    auto connection = std::make_unique<TSqlConnection>();
    std::exception_ptr error;
    try {
      connect(*connection);
    } catch (...) {
      error = std::current_exception();
      connection.reset();
    }
    std::lock_guard lock(shared->mutex);
    shared->done = true;
    shared->result.connection = std::move(connection);
    shared->result.error = error;
    shared->cv.notify_all();
  }).detach();
  std::unique_lock lock(shared->mutex);
  const auto done = [&] { return shared->done; };
  if (limit) {
    if (!shared->cv.wait_for(lock, *limit, done)) {
      TReadyAttempt late;
      late.timedOut = true;
      return late;
    }
  } else {
    shared->cv.wait(lock, done);
  }
  return std::move(shared->result);
}

struct TDatabaseRetry::TAttempt {
  bool done = false;
  std::unique_ptr<TSqlConnection> connection;
  std::string failure;
};

TDatabaseRetry::TDatabaseRetry(TConnect connect, TOnReady onReady, TOptions options)
    : FConnect(std::move(connect)),
      FOnReady(std::move(onReady)),
      FOptions(options),
      FState(std::make_shared<TState>()),
      FAlive(std::make_shared<TDatabaseRetry*>(this)) {
  // Started in the body, when all the state Loop reads has been built.
  FThread = std::thread([this] { Loop(); });
}

TDatabaseRetry::~TDatabaseRetry() {
  {
    std::lock_guard lock(FState->mutex);
    FState->stop = true;
  }
  FState->cv.notify_all();
  // Returns soon even while a connect blocks, because the stop flag wakes both waits the loop can
  // be in.
  FThread.join();
  FAlive.reset();
}

int TDatabaseRetry::Failures() const {
  std::lock_guard lock(FState->mutex);
  return FState->failures;
}

std::string TDatabaseRetry::LastFailure() const {
  std::lock_guard lock(FState->mutex);
  return FState->lastFailure;
}

std::unique_ptr<TSqlConnection> TDatabaseRetry::Attempt() {
  auto attempt = std::make_shared<TAttempt>();
  // Captures copies and no this, since the thread may still run after the destructor.
  std::thread([state = FState, attempt, connect = FConnect] {
    auto connection = std::make_unique<TSqlConnection>();
    std::string failure;
    try {
      connect(*connection);
    } catch (const std::exception& e) {
      failure = e.what();
      connection.reset();
    }
    std::lock_guard lock(state->mutex);
    attempt->done = true;
    attempt->connection = std::move(connection);
    // Never empty for a failed attempt, so the first failure differs from the initial lastFailure
    // and is logged.
    attempt->failure = failure.empty() && !attempt->connection ? "not ready" : failure;
    state->cv.notify_all();
  }).detach();
  std::unique_lock lock(FState->mutex);
  FState->cv.wait(lock, [&] { return attempt->done || FState->stop; });
  // Checked first: at a stop even a ready connection stays in the attempt and is closed with it.
  if (FState->stop) return nullptr;
  if (attempt->connection) return std::move(attempt->connection);
  ++FState->failures;
  if (attempt->failure != FState->lastFailure)
    AddToLog(llWarning, kSource, "database not ready yet: %s", {attempt->failure});
  FState->lastFailure = attempt->failure;
  return nullptr;
}

void TDatabaseRetry::Loop() {
  std::chrono::milliseconds pause = FOptions.firstPause;
  for (;;) {
    {
      std::unique_lock lock(FState->mutex);
      if (FState->cv.wait_for(lock, pause, [&] { return FState->stop; })) return;
    }
    std::unique_ptr<TSqlConnection> ready = Attempt();
    if (ready) {
      AddToLog(llInfo, kSource, "database ready");
      // A std::function must be copyable: the connection travels in a shared pointer.
      std::shared_ptr<TSqlConnection> handed(std::move(ready));
      // Guards only the pointer's lifetime, so the object must be destroyed on the thread that
      // runs posted calls.
      std::weak_ptr<TDatabaseRetry*> alive = FAlive;
      IUiDispatcher* dispatcher = UiDispatcher();
      const bool posted = dispatcher && dispatcher->Post([alive, handed] {
        const auto self = alive.lock();
        if (!self || !(*self)->FOnReady) return;
        auto connection = std::make_unique<TSqlConnection>();
        connection->TakeOver(*handed);
        (*self)->FOnReady(std::move(connection));
      });
      if (posted) return;
      AddToLog(llWarning, kSource, "no user-interface thread to hand the database to");
    }
    {
      std::lock_guard lock(FState->mutex);
      if (FState->stop) return;
    }
    // With the default options the pauses run 2000, 4000, 8000, then 15000 ms, as 16000 is capped.
    pause = std::min(pause * 2, FOptions.maxPause);
  }
}

}  // namespace vk
