#include "app/ui/tray_balloon.h"

#include <QApplication>
#include <QWidget>
#include <algorithm>

namespace vk {

TTrayBalloon::TTrayBalloon(TShow show, QObject* parent, int lifeMs)
    : QObject(parent), FShow(std::move(show)), FLifeMs(lifeMs) {
  FLife.setSingleShot(true);
  FLife.setInterval(lifeMs);
  connect(&FLife, &QTimer::timeout, this, [this] { TakeDown(); });
  FWaitPoll.setInterval(kWaitPollMs);
  connect(&FWaitPoll, &QTimer::timeout, this, [this] { ShowNext(); });
}

void TTrayBalloon::Show(const QString& title, const QString& text,
                        QSystemTrayIcon::MessageIcon icon, bool once) {
  if (FShown.count(text)) return;
  const bool queued = std::any_of(FWaiting.begin(), FWaiting.end(),
                                  [&](const TNotice& n) { return n.text == text; });
  if (!queued) FWaiting.push_back({title, text, icon, once});
  ShowNext();
}

void TTrayBalloon::ForgetShown(const QString& text) {
  FShown.erase(text);
}

void TTrayBalloon::ForgetAllShown() {
  FShown.clear();
}

void TTrayBalloon::ShowNext() {
  if (FWaiting.empty()) {
    FWaitPoll.stop();
    return;
  }
  // A balloon over a modal window hides its buttons and takes the clicks meant for them; one
  // notice at a time, each after the previous has gone.
  if (FShowing || QApplication::activeModalWidget()) {
    if (!FWaitPoll.isActive()) FWaitPoll.start();
    return;
  }
  const TNotice notice = FWaiting.front();
  FWaiting.erase(FWaiting.begin());
  if (notice.once) FShown.insert(notice.text);
  FShowing = true;
  FShow(notice.title, notice.text, notice.icon, FLifeMs);
  FLife.start();
  if (FWaiting.empty()) FWaitPoll.stop();
}

void TTrayBalloon::TakeDown() {
  // An empty notice takes the shown one down, also where the system ignores the life given.
  FShow(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
  FShowing = false;
  ShowNext();
}

}  // namespace vk
