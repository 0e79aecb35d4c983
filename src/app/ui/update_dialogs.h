// The update check's windows: its message boxes, its Yes/No question and the progress dialog of
// the downloads, and the entry point the main window's "Sprawdź aktualizacje..." action calls.
#pragma once

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "update/app_updater.h"

namespace vk {

class TQtUpdateUi : public IUpdateUi {
 public:
  // Runs a prepared box and returns the button pressed. The default shows it modally; a test
  // puts in a function that answers without a person.
  using TBoxRunner = std::function<QMessageBox::StandardButton(QMessageBox& box)>;

  // parent: the window the boxes and the progress dialog belong to (may be null or go away
  // during the check). shutdown: what RequestShutdown runs.
  explicit TQtUpdateUi(QWidget* parent = nullptr, std::function<void()> shutdown = {});
  ~TQtUpdateUi() override;
  TQtUpdateUi(const TQtUpdateUi&) = delete;
  TQtUpdateUi& operator=(const TQtUpdateUi&) = delete;

  void SetBoxRunner(TBoxRunner runner) { FBoxRunner = std::move(runner); }
  void SetShutdown(std::function<void()> shutdown) { FShutdown = std::move(shutdown); }
  // The manifest is small: its dialog only appears when the server keeps the check waiting this
  // long, so a normal check does not flash a window.
  void SetManifestDialogDelayMs(int ms) { FManifestDelayMs = ms; }

  void ShowMessage(const std::string& title, const std::string& text) override;
  bool AskYesNo(const std::string& title, const std::string& text) override;
  bool DownloadProgress(bool installer, int64_t received, int64_t total) override;
  void RequestShutdown() override;

  // The progress line under the dialog's heading: "Pobrano 1 024 z 4 096 bajtów".
  static QString ProgressText(int64_t received, int64_t total);

 private:
  QMessageBox::StandardButton RunBox(QMessageBox::Icon icon, const std::string& title,
                                     const std::string& text, QMessageBox::StandardButtons buttons);
  QWidget* VisibleParent() const;
  void CloseProgress();

  QPointer<QWidget> FParent;
  std::function<void()> FShutdown;
  TBoxRunner FBoxRunner;
  QPointer<QProgressDialog> FProgress;
  // Which download the dialog shows; a dialog that vanished under a running download (its
  // window was destroyed) counts as cancelled.
  bool FProgressInstaller = false;
  bool FProgressCreated = false;
  QElapsedTimer FProgressClock;
  int FManifestDelayMs = 500;
};

// The menu action's whole work: one update check with the program's own settings, its windows
// over parent. shutdown runs once, after the check has ended, when the installer was started
// (the owner then closes the program without asking). A call while a check is running (the menu
// reached again through the events processed during a download) returns false at once.
bool RunUpdateCheck(QWidget* parent, const std::function<void()>& shutdown);
// The same; prepare adjusts the updater and its windows before the check (tests: server, trusted
// root, folders, answers to the boxes).
bool RunUpdateCheck(QWidget* parent, const std::function<void()>& shutdown,
                    const std::function<void(TAppUpdater&, TQtUpdateUi&)>& prepare);
// True while RunUpdateCheck runs.
bool UpdateCheckRunning();

}  // namespace vk
