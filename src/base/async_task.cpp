/*
 * Runs queued tasks on a worker thread and sends calls back to the user-interface thread. Owner
 * and worker share the queue through a shared pointer, so it stays valid for whichever of them
 * lasts longer. The destructor sets the stop flag, and the loop reports its end through the same
 * condition variable.
 */
#include "base/async_task.h"

#include "base/log.h"
#include "base/ui_dispatch.h"

namespace vk {

TTaskThread::TTaskThread(std::string name, std::chrono::milliseconds endWait)
    : FQueue(std::make_shared<TQueue>()), FEndWait(endWait) {
  FQueue->name = std::move(name);
  // The thread captures the queue and not this, because it may go on running after the object is
  // destroyed.
  FThread = std::thread([queue = FQueue] { Loop(queue); });
  FId = FThread.get_id();
}

TTaskThread::~TTaskThread() {
  std::unique_lock lock(FQueue->mutex);
  FQueue->stop = true;
  FQueue->cv.notify_all();
  // The maximum wait needs its own branch: wait_for adds the limit to the current time, which
  // would overflow.
  const bool ended = FEndWait == std::chrono::milliseconds::max()
                         ? (FQueue->cv.wait(lock, [this] { return FQueue->ended; }), true)
                         : FQueue->cv.wait_for(lock, FEndWait, [this] { return FQueue->ended; });
  lock.unlock();
  if (ended) {
    FThread.join();
    return;
  }
  AddToLog(llWarning, FQueue->name, "a task has not ended, the thread is left to end on its own");
  FThread.detach();
}

void TTaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(FQueue->mutex);
    FQueue->tasks.push_back(std::move(task));
  }
  FQueue->cv.notify_all();
}

bool TTaskThread::IsCurrent() const {
  return std::this_thread::get_id() == FId;
}

void TTaskThread::Loop(const std::shared_ptr<TQueue>& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->cv.wait(lock, [&] { return queue->stop || !queue->tasks.empty(); });
      // Waking with an empty queue means stop was set; tasks still queued at that point are run
      // first.
      if (queue->tasks.empty()) {
        queue->ended = true;
        queue->cv.notify_all();
        return;
      }
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    // The lock is released here, so a task may itself call Post on this thread.
    try {
      task();
    } catch (const std::exception& e) {
      AddToLog(llError, queue->name, e.what());
    } catch (...) {
      AddToLog(llError, queue->name, "a task ended with an unknown error");
    }
  }
}

bool PostIfAlive(std::weak_ptr<void> alive, std::function<void()> fn) {
  IUiDispatcher* dispatcher = UiDispatcher();
  return dispatcher && dispatcher->Post([alive = std::move(alive), fn = std::move(fn)] {
    if (alive.lock()) fn();
  });
}

namespace detail {
void LogDroppedAnswer(const std::exception_ptr& error) {
  // Rethrowing is how the message held by an exception_ptr is reached.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    AddToLog(llError, "RunThenCallback", e.what());
  } catch (...) {
    AddToLog(llError, "RunThenCallback", "a task ended with an unknown error");
  }
}
}  // namespace detail

}  // namespace vk
