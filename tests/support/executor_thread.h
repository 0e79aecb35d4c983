// A stand-in for the user-interface thread in tests: one thread that runs the calls handed to
// it, one at a time, in order.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/ui_dispatch.h"

namespace vk::test {

class ExecutorThread : public IUiDispatcher {
 public:
  ExecutorThread();
  ~ExecutorThread() override;
  ExecutorThread(const ExecutorThread&) = delete;
  ExecutorThread& operator=(const ExecutorThread&) = delete;

  void RunAndWait(const std::function<void()>& fn) override;
  bool Post(std::function<void()> fn) override;
  bool IsUiThread() const override;

 private:
  void Loop();

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

// Installs an ExecutorThread as the process's dispatcher for the life of the object.
class ScopedUiThread {
 public:
  ScopedUiThread() { SetUiDispatcher(&executor_); }
  ~ScopedUiThread() { SetUiDispatcher(nullptr); }
  ExecutorThread& executor() { return executor_; }

 private:
  ExecutorThread executor_;
};

}  // namespace vk::test
