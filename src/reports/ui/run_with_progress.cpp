#include "reports/ui/run_with_progress.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <thread>

namespace vk {

namespace {

constexpr int kSteps = 1000;

}  // namespace

void RunWithProgress(QWidget* parent, const QString& label,
                     const std::function<void(const TWorkProgress&)>& work) {
  QProgressDialog dialog(label, QString(), 0, 0, parent);
  dialog.setObjectName(kWorkProgressName);
  if (parent) dialog.setWindowTitle(parent->window()->windowTitle());
  dialog.setCancelButton(nullptr);
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  // Shown at once: while it is up, no other window takes the clicks that could start the work
  // again or close its owner.
  dialog.setMinimumDuration(0);
  dialog.show();

  QEventLoop loop;
  std::exception_ptr failure;
  // The window is only ever touched on its own thread: the work's reports are queued to it.
  const TWorkProgress report = [&dialog](int64_t done, int64_t total) {
    if (total <= 0) return;
    const int value = static_cast<int>(std::clamp<int64_t>(done * kSteps / total, 0, kSteps));
    QMetaObject::invokeMethod(
        &dialog,
        [&dialog, value] {
          dialog.setMaximum(kSteps);
          dialog.setValue(value);
        },
        Qt::QueuedConnection);
  };
  std::thread worker([&] {
    try {
      work(report);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  // Reports still queued go with the window.
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vk
