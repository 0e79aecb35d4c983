#include "app/ui/qt_ui_dispatcher.h"

#include <QMetaObject>
#include <QThread>
#include <exception>

namespace vk {

TQtUiDispatcher::TQtUiDispatcher() = default;

void TQtUiDispatcher::RunAndWait(const std::function<void()>& fn) {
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
  if (error) std::rethrow_exception(error);
}

bool TQtUiDispatcher::IsUiThread() const {
  return QThread::currentThread() == thread();
}

}  // namespace vk
