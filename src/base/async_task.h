// Handing work to another thread and its answer back: "run this there, then call back here if
// the caller still lives". A worker thread runs its tasks one at a time, in order; the caller
// may wait for the answer a short while and take it at once, or leave it to arrive later on the
// user-interface thread (IUiDispatcher::Post), where it is dropped when the caller has gone.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace vk {

// A thread that runs the tasks handed to it, one at a time, in the order they came.
class TTaskThread {
 public:
  // name is for the log. endWait: how long the destructor waits for the task running then; past
  // it the thread is left to end on its own (its tasks must then hold what they use themselves),
  // so that a call that never returns cannot keep the program from ending.
  explicit TTaskThread(std::string name,
                       std::chrono::milliseconds endWait = std::chrono::milliseconds::max());
  // Runs what is queued, then ends; waits for it as endWait says.
  ~TTaskThread();
  TTaskThread(const TTaskThread&) = delete;
  TTaskThread& operator=(const TTaskThread&) = delete;

  void Post(std::function<void()> task);
  // True on this thread.
  bool IsCurrent() const;

 private:
  struct TQueue {
    std::string name;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::function<void()>> tasks;
    bool stop = false;
    bool ended = false;
  };
  static void Loop(const std::shared_ptr<TQueue>& queue);

  std::shared_ptr<TQueue> FQueue;
  std::chrono::milliseconds FEndWait;
  std::thread FThread;
  std::thread::id FId;
};

// The owner's side of "if the caller still lives": calls queued for an owner that has gone find
// its token expired. Ended (and checked) on the user-interface thread only, so that an owner
// cannot go while one of its calls runs.
class TLifeToken {
 public:
  TLifeToken() : FToken(std::make_shared<char>()) {}
  std::weak_ptr<void> Watch() const { return FToken; }
  void End() { FToken.reset(); }

 private:
  std::shared_ptr<char> FToken;
};

// Queues fn to the user-interface thread; it runs there only if alive has not expired by then.
// False when no dispatcher can queue (fn is dropped).
bool PostIfAlive(std::weak_ptr<void> alive, std::function<void()> fn);

namespace detail {
template <class R>
struct TAsyncState {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<R> value;
  std::exception_ptr error;
  std::weak_ptr<void> alive;
  std::function<void(R)> callback;
  bool ready = false;      // the task has finished
  bool taken = false;      // the caller took the answer, or the callback got it
  bool abandoned = false;  // the caller stopped waiting: the answer goes to the callback
  bool posted = false;
};
void LogDroppedAnswer(const std::exception_ptr& error);

// Once the task has finished and the caller has stopped waiting (whichever comes second calls
// this): the callback is queued to the user-interface thread.
template <class R>
void PostAnswer(const std::shared_ptr<TAsyncState<R>>& state) {
  PostIfAlive(state->alive, [state] {
    std::optional<R> answer;
    {
      std::lock_guard lock(state->mutex);
      if (state->taken) return;
      state->taken = true;
      if (state->error) {
        LogDroppedAnswer(state->error);
        return;
      }
      answer = std::move(state->value);
    }
    if (state->callback) state->callback(std::move(*answer));
  });
}
}  // namespace detail

// The caller's side of one task run by RunThenCallback: the caller may wait for the answer and
// take it; once it lets go (this object goes, or Abandon), the callback gets the answer.
template <class R>
class TAsyncAnswer {
 public:
  explicit TAsyncAnswer(std::shared_ptr<detail::TAsyncState<R>> state) : FState(std::move(state)) {}
  ~TAsyncAnswer() { Abandon(); }
  TAsyncAnswer(TAsyncAnswer&&) = default;
  TAsyncAnswer(const TAsyncAnswer&) = delete;
  TAsyncAnswer& operator=(const TAsyncAnswer&) = delete;

  // Waits up to limit for the answer. Once it is there, the caller owns it: the callback will
  // not run, and Take gives it (raising what the task raised). False: not yet; the caller may
  // wait again or let go.
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(FState->mutex);
    if (!FState->cv.wait_for(lock, limit, [this] { return FState->ready; })) return false;
    FState->taken = true;
    return true;
  }
  // Only after WaitFor returned true.
  R Take() {
    std::lock_guard lock(FState->mutex);
    if (FState->error) std::rethrow_exception(FState->error);
    return std::move(*FState->value);
  }
  // The caller waits no more: the answer goes to the callback, now or when it comes.
  void Abandon() {
    if (!FState) return;
    bool post = false;
    {
      std::lock_guard lock(FState->mutex);
      if (FState->taken || FState->abandoned) return;
      FState->abandoned = true;
      post = FState->ready && !FState->posted;
      FState->posted = FState->posted || post;
    }
    if (post) detail::PostAnswer(FState);
  }

 private:
  std::shared_ptr<detail::TAsyncState<R>> FState;
};

// Runs task on worker. When it has finished, the caller either takes the answer (it waited with
// TAsyncAnswer::WaitFor) or, once the caller has let go of it, callback gets it on the
// user-interface thread, if alive has not expired by then. A task that raises gives the callback
// nothing (the error is logged); a caller that takes the answer gets the exception from Take.
template <class R>
TAsyncAnswer<R> RunThenCallback(TTaskThread& worker, std::function<R()> task,
                                std::weak_ptr<void> alive, std::function<void(R)> callback) {
  auto state = std::make_shared<detail::TAsyncState<R>>();
  state->alive = std::move(alive);
  state->callback = std::move(callback);
  worker.Post([state, task = std::move(task)]() mutable {
    std::optional<R> value;
    std::exception_ptr error;
    try {
      value.emplace(task());
    } catch (...) {
      error = std::current_exception();
    }
    bool post = false;
    {
      std::lock_guard lock(state->mutex);
      state->value = std::move(value);
      state->error = error;
      state->ready = true;
      post = state->abandoned && !state->posted;
      state->posted = state->posted || post;
    }
    state->cv.notify_all();
    if (post) detail::PostAnswer(state);
  });
  return TAsyncAnswer<R>(state);
}

}  // namespace vk
