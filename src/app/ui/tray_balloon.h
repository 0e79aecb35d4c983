// The tray icon's balloon, tamed: a notice lives a few seconds and is then taken down (Windows
// keeps a balloon until it is clicked away otherwise), it waits while a modal window such as the
// report editor is open so that it never covers that window's buttons, and a notice of a state
// (the line is lost) is not shown again until that state has gone (ForgetShown), so that it does
// not come at every login while the same port stays away.
#pragma once

#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <set>
#include <vector>

namespace vk {

class TTrayBalloon : public QObject {
 public:
  // How long a notice stays before it is taken down.
  static constexpr int kLifeMs = 6000;
  // How often a waiting notice looks whether the modal window has gone.
  static constexpr int kWaitPollMs = 250;

  // show puts one notice on the screen (empty title and text: take the current one down). It is
  // the tray icon's showMessage in the program; tests record what it is given.
  using TShow = std::function<void(const QString& title, const QString& text,
                                   QSystemTrayIcon::MessageIcon icon, int lifeMs)>;
  TTrayBalloon(TShow show, QObject* parent, int lifeMs = kLifeMs);

  // once: the notice tells of a state; it is not shown again until it is forgotten.
  void Show(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon,
            bool once);
  // Notices of the given text may come again (the line it told about came back, for example).
  void ForgetShown(const QString& text);
  void ForgetAllShown();

  bool Showing() const { return FShowing; }
  int Waiting() const { return static_cast<int>(FWaiting.size()); }

 private:
  struct TNotice {
    QString title;
    QString text;
    QSystemTrayIcon::MessageIcon icon;
    bool once;
  };
  void ShowNext();
  void TakeDown();

  TShow FShow;
  int FLifeMs;
  QTimer FLife;
  QTimer FWaitPoll;
  std::vector<TNotice> FWaiting;
  std::set<QString> FShown;
  bool FShowing = false;
};

}  // namespace vk
