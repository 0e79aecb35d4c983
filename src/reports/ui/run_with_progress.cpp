#include "reports/ui/run_with_progress.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <limits>
#include <thread>

namespace vk {

namespace {

constexpr int kSteps = 1000;

// The window and when it may show; touched on the window thread only.
class TProgressShown {
 public:
  TProgressShown(QWidget* parent, const TProgressWindow& window)
      : FDialog(window.label, QString(), 0, 0, parent), FShowAfterMs(window.showAfterMs) {
    FDialog.setObjectName(window.objectName);
    FDialog.setWindowTitle(!window.title.isEmpty() ? window.title
                           : parent                ? parent->window()->windowTitle()
                                                   : QString());
    FDialog.setCancelButton(nullptr);
    FDialog.setWindowModality(Qt::ApplicationModal);
    FDialog.setAutoClose(false);
    FDialog.setAutoReset(false);
    // This class decides when it shows: the dialog's own timer is stopped and kept from
    // starting again.
    FDialog.reset();
    FDialog.setMinimumDuration(std::numeric_limits<int>::max());
    FStarted.start();
    if (FShowAfterMs <= 0) {
      FDialog.show();
    } else {
      FDelay.setSingleShot(true);
      QObject::connect(&FDelay, &QTimer::timeout, &FDialog, [this] { MaybeShow(); });
      FDelay.start(FShowAfterMs);
    }
  }

  QProgressDialog& Dialog() { return FDialog; }

  void Report(int value) {
    FReported = true;
    FDialog.setMaximum(kSteps);
    FDialog.setValue(value);
    MaybeShow();
  }

 private:
  void MaybeShow() {
    if (FDialog.isVisible() || !FReported || FStarted.elapsed() < FShowAfterMs) return;
    FDialog.show();
  }

  QProgressDialog FDialog;
  int FShowAfterMs;
  QElapsedTimer FStarted;
  QTimer FDelay;
  bool FReported = false;
};

}  // namespace

void RunWithProgress(QWidget* parent, const TProgressWindow& window,
                     const std::function<void(const TWorkProgress&)>& work) {
  TProgressShown shown(parent, window);
  QProgressDialog* dialog = &shown.Dialog();
  QEventLoop loop;
  std::exception_ptr failure;
  // The window is only ever touched on its own thread: the work's reports are queued to it.
  const TWorkProgress report = [dialog, &shown](int64_t done, int64_t total) {
    if (total <= 0) return;
    const int value = static_cast<int>(std::clamp<int64_t>(done * kSteps / total, 0, kSteps));
    QMetaObject::invokeMethod(
        dialog, [&shown, value] { shown.Report(value); }, Qt::QueuedConnection);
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
