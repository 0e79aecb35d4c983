// Plays a person at the modal windows of a Qt test: each time a modal window appears, the next
// script acts on it; a modal window with no script left is rejected. A progress window asks
// nothing and is left alone. A window that its script left open is rejected after a while, with
// a warning, so that a script that failed to act makes its test fail instead of hang. Header
// only: it is for the window tests, which link Qt.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

namespace vk::test {

class TModalDriver : public QObject {
 public:
  using TScript = std::function<void(QWidget*)>;

  TModalDriver() {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TModalDriver::Tick);
    FTimer.start();
  }

  std::deque<TScript> scripts;
  // How many modal windows appeared.
  int acted = 0;
  // How long a window may stay the active modal one after its script ran (a window that waits
  // for something, like the acquisition window for its text, may need a while).
  int stuckAfterMs = 20000;

 private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || qobject_cast<QProgressDialog*>(w)) {
      FCurrent = nullptr;
      return;
    }
    if (w == FCurrent) {
      if (FSince.elapsed() > stuckAfterMs) RejectStuck(w);
      return;
    }
    // A guarded pointer: a window made at the address of a closed one is a new window.
    FCurrent = w;
    FSince.start();
    ++acted;
    // The script runs from the event loop, not inside this timer's call: a window it opens in
    // turn (a warning box of the window it acts on) runs a loop of its own, in which this timer
    // must fire again to act on that box.
    QPointer<QWidget> guard(w);
    QMetaObject::invokeMethod(
        this, [this, guard] { Act(guard); }, Qt::QueuedConnection);
  }

  void Act(QPointer<QWidget> guard) {
    if (!guard) return;
    if (scripts.empty()) {
      if (auto* d = qobject_cast<QDialog*>(guard.data())) d->reject();
    } else {
      TScript s = scripts.front();
      scripts.pop_front();
      s(guard);
    }
    // The same window may be shown again at once (the add face followed by the login face, the
    // report editor for the next report): it must not pass for the one already handled.
    if (!guard || !guard->isVisible()) {
      if (FCurrent == guard) FCurrent = nullptr;
    }
  }

  void RejectStuck(QWidget* w) {
    qWarning("TModalDriver: %s \"%s\" still open %d ms after its script ran; rejected",
             w->metaObject()->className(), qPrintable(w->objectName()), stuckAfterMs);
    FCurrent = nullptr;
    if (auto* d = qobject_cast<QDialog*>(w)) {
      d->reject();
    } else {
      w->close();
    }
  }

  QTimer FTimer;
  QPointer<QWidget> FCurrent;
  QElapsedTimer FSince;
};

}  // namespace vk::test
