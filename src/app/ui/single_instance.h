// One running program per user: the first start listens on a local socket named after the user;
// a later start finds it, asks it to show its main window and ends without a window of its own.
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace vk {

class TSingleInstance : public QObject {
  Q_OBJECT
 public:
  // The message a later start sends to the running one.
  static constexpr const char* kShowMainWindow = "VarnelKasjer.ShowMainWindow";

  // name: the socket's name; empty gives DefaultServerName().
  explicit TSingleInstance(QString name = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // "VarnelKasjer.SingleInstance." and the user id, so two users at one computer never meet.
  static QString DefaultServerName();

  // True when another process holds the name and took the show request: this start must end.
  bool ActivateRunningInstance(int timeoutMs = 2000);
  // Takes the name for this process (a name left behind by a crashed start is cleared first).
  // False when it cannot be taken; the program then runs unguarded.
  bool Listen();
  const QString& ServerName() const { return FName; }

 signals:
  void showRequested();

 private:
  void OnNewConnection();

  QString FName;
  QLocalServer* FServer = nullptr;
};

}  // namespace vk
