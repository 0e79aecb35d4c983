/*
 * Keeps the process-wide dispatcher pointer in an atomic, so any thread can read it while another
 * sets it, and hands waiting calls to it.
 */
#include "base/ui_dispatch.h"

#include <atomic>

namespace vk {

namespace {
std::atomic<IUiDispatcher*> g_dispatcher{nullptr};
}

void SetUiDispatcher(IUiDispatcher* dispatcher) {
  g_dispatcher.store(dispatcher);
}

IUiDispatcher* UiDispatcher() {
  return g_dispatcher.load();
}

void RunOnUiThreadAndWait(const std::function<void()>& fn) {
  IUiDispatcher* d = g_dispatcher.load();
  if (!d || d->IsUiThread()) {
    fn();
    return;
  }
  d->RunAndWait(fn);
}

}  // namespace vk
