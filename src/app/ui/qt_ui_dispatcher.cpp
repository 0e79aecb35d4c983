/*
 * Carries calls over to the thread this object lives in: RunAndWait returns the outcome to a
 * blocked caller, Post leaves the call in the queue.
 */
#include "app/ui/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <QThread>
#include <exception>

#include "base/log.h"

namespace vk {

TQtUiDispatcher::TQtUiDispatcher() = default;

void TQtUiDispatcher::RunAndWait(const std::function<void()>& fn) {
  // A blocking queued call to the caller's own thread would wait for itself forever, so fn runs
  // directly here.
  if (IsUiThread()) {
    fn();
    return;
  }
  std::exception_ptr error;
  QMetaObject::invokeMethod(
      this,
      [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  // An exception must not travel through Qt's event loop, so it is raised again on the caller's
  // thread.
  if (error) std::rethrow_exception(error);
}

bool TQtUiDispatcher::Post(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      this,
      [fn = std::move(fn)] {
        // Nobody waits for a posted call, so its error cannot go anywhere but the log.
        try {
          fn();
        } catch (const std::exception& e) {
          AddToLog(llError, "TQtUiDispatcher.Post", e.what());
        }
      },
      Qt::QueuedConnection);
  return true;
}

bool TQtUiDispatcher::IsUiThread() const {
  return QThread::currentThread() == thread();
}

}  // namespace vk
