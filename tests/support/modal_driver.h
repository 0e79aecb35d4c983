// Plays a person at the modal windows of a Qt test: each time a modal window appears, the next
// script acts on it; a modal window with no script left is rejected. A progress window asks
// nothing and is left alone. Header only: it is for the window tests, which link Qt.
#pragma once

#include <QApplication>
#include <QDialog>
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

 private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || qobject_cast<QProgressDialog*>(w)) {
      FCurrent = nullptr;
      return;
    }
    if (w == FCurrent) return;
    FCurrent = w;
    ++acted;
    QPointer<QWidget> guard(w);
    if (scripts.empty()) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    } else {
      TScript s = scripts.front();
      scripts.pop_front();
      s(w);
    }
    // The same window may be shown again at once (the add face followed by the login face, the
    // report editor for the next report): it must not pass for the one already handled.
    if (!guard || !guard->isVisible()) FCurrent = nullptr;
  }

  QTimer FTimer;
  QWidget* FCurrent = nullptr;
};

}  // namespace vk::test
