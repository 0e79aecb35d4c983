// One running program per user: the first start listens on a local socket in the user's own
// folder and talks only to processes of the same user (on Windows: holds the mutex
// "Local\VarnelKasjer.SingleInstance" and keeps a hidden window for the registered message); a
// later start finds it, asks it to show its main window and ends without a window of its own.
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
#ifdef _WIN32
  static constexpr const wchar_t* kMutexName = L"Local\\VarnelKasjer.SingleInstance";
  // The class of the hidden window; the installer closes a running program through it.
  static constexpr const wchar_t* kWindowClass = L"VarnelKasjer.MessageWindow";
#endif

  // name: the socket's name; empty gives DefaultServerName(). Windows knows one name only: the
  // mutex's, and the name given is not used.
  explicit TSingleInstance(QString name = {}, QObject* parent = nullptr);
  ~TSingleInstance() override;

  // POSIX: the socket "single-instance" in the user's private folder (platform::PrivateTempFolder,
  // 0700), which no other user can enter; empty, with a warning, when there is no such folder
  // (the program then runs unguarded). Windows: the user's name after
  // "VarnelKasjer.SingleInstance.".
  static QString DefaultServerName();

  // True when a process of the same user holds the name and took the show request: this start
  // must end. A listener of another user is ignored with a warning.
  bool ActivateRunningInstance(int timeoutMs = 2000);
  // Takes the name for this process (a name left behind by a crashed start is cleared first).
  // False when it cannot be taken; the program then runs unguarded.
  bool Listen();
  const QString& ServerName() const {
    return FName;
  }

 signals:
  void showRequested();
  // The installer asks the program to end before it replaces its files (Windows only).
  void closeRequested();

 private:
  void OnNewConnection();
#ifdef _WIN32
  void* FMutex = nullptr;   // HANDLE, held while the program runs
  void* FWindow = nullptr;  // HWND of the hidden message window
#endif

  QString FName;
  QLocalServer* FServer = nullptr;
};

}  // namespace vk
