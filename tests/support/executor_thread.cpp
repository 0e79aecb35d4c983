/*
 * Passes calls through one locked queue to a single thread. RunAndWait blocks until its call has
 * run and rethrows its exception in the caller; Post returns at once and drops it. Destruction
 * sets stop_ but lets Loop empty the queue before the join.
 */
#include "support/executor_thread.h"

#include <exception>
#include <future>

namespace vk::test {

ExecutorThread::ExecutorThread() : thread_([this] { Loop(); }) {}

ExecutorThread::~ExecutorThread() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ExecutorThread::RunAndWait(const std::function<void()>& fn) {
  // Queuing here would deadlock: the thread would wait for a call only it can run.
  if (IsUiThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  auto result = done.get_future();
  {
    std::lock_guard lock(mutex_);
    queue_.push_back([&] {
      try {
        fn();
        done.set_value();
      } catch (...) {
        done.set_exception(std::current_exception());
      }
    });
  }
  cv_.notify_all();
  result.get();
}

bool ExecutorThread::Post(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back([fn = std::move(fn)] {
      try {
        fn();
      } catch (...) {
        // as in the program: a posted call's error only reaches the log
      }
    });
  }
  cv_.notify_all();
  return true;
}

bool ExecutorThread::IsUiThread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

void ExecutorThread::Loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs without the lock, so the call itself may post further calls.
    job();
  }
}

}  // namespace vk::test
