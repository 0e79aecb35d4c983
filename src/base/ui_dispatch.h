// The hand-over from worker threads (serial reading, NOE connections) to the user-interface
// thread: the caller waits until the call has run there, so the objects of the user-interface
// thread are only ever touched by it.
#pragma once

#include <functional>

namespace vk {

class IUiDispatcher {
 public:
  virtual ~IUiDispatcher() = default;
  // Runs fn on the user-interface thread and returns once it has finished. An exception that fn
  // raises is passed back to the caller.
  virtual void RunAndWait(const std::function<void()>& fn) = 0;
  // Queues fn to run on the user-interface thread later and returns at once, so a worker that
  // can be stopped from that thread never waits for it. False when this dispatcher cannot
  // queue; fn is then dropped.
  // By value: the dispatchers that can queue move fn into their queue.
  virtual bool Post(std::function<void()> fn) {  // NOLINT(performance-unnecessary-value-param)
    return false;
  }
  // True when the calling thread is the user-interface thread.
  virtual bool IsUiThread() const = 0;
};

// The dispatcher of the process (set by the desktop program, by a tool or by a test);
// nullptr removes it. Not owned.
void SetUiDispatcher(IUiDispatcher* dispatcher);
IUiDispatcher* UiDispatcher();

// Runs fn on the user-interface thread and waits. Runs fn directly when called on that thread
// or when no dispatcher is set (a command-line tool has only one thread that matters).
void RunOnUiThreadAndWait(const std::function<void()>& fn);

}  // namespace vk
