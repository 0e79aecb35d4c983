#include "app/ui/update_dialogs.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <algorithm>
#include <climits>

#include "base/log.h"
#include "base/ui/qt_text.h"

namespace vk {

namespace {

QString Display(const std::string& text) {
  // The texts end their lines with CR LF; a label would show the CR as a stray glyph.
  QString s = Q(text);
  s.replace("\r\n", "\n");
  return s;
}

QString Grouped(int64_t n) {
  const QString digits = QString::number(n < 0 ? 0 : n);
  QString out;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

// The application title reads like the box's own while it is open, so the task bar names the
// update and not the program; restored however the box ends.
class TApplicationTitle {
 public:
  explicit TApplicationTitle(const QString& title)
      : FSaved(QGuiApplication::applicationDisplayName()) {
    QGuiApplication::setApplicationDisplayName(title);
  }
  ~TApplicationTitle() { QGuiApplication::setApplicationDisplayName(FSaved); }
  TApplicationTitle(const TApplicationTitle&) = delete;
  TApplicationTitle& operator=(const TApplicationTitle&) = delete;

 private:
  QString FSaved;
};

bool gCheckRunning = false;

}  // namespace

TQtUpdateUi::TQtUpdateUi(QWidget* parent, std::function<void()> shutdown)
    : FParent(parent), FShutdown(std::move(shutdown)) {}

TQtUpdateUi::~TQtUpdateUi() {
  CloseProgress();
}

QWidget* TQtUpdateUi::VisibleParent() const {
  return FParent && FParent->isVisible() ? FParent.data() : nullptr;
}

QString TQtUpdateUi::ProgressText(int64_t received, int64_t total) {
  QString text = "Pobrano " + Grouped(received);
  if (total >= 0) text += " z " + Grouped(total);
  return text + " bajtów";
}

QMessageBox::StandardButton TQtUpdateUi::RunBox(QMessageBox::Icon icon, const std::string& title,
                                                const std::string& text,
                                                QMessageBox::StandardButtons buttons) {
  // On the heap: if the window it belongs to is destroyed while the box is open (events keep
  // running), the box goes with it instead of being deleted twice.
  QPointer<QMessageBox> box = new QMessageBox(VisibleParent());
  box->setIcon(icon);
  box->setWindowTitle(QString::fromStdString(title));
  // Part of the text comes from the update server.
  box->setTextFormat(Qt::PlainText);
  box->setText(Display(text));
  box->setStandardButtons(buttons);
  if (buttons & QMessageBox::Yes) {
    box->button(QMessageBox::Yes)->setText("Tak");
    box->button(QMessageBox::No)->setText("Nie");
    box->setDefaultButton(QMessageBox::Yes);
    box->setEscapeButton(QMessageBox::No);
  }
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
  {
    TApplicationTitle appTitle(box->windowTitle());
    answer = FBoxRunner ? FBoxRunner(*box) : static_cast<QMessageBox::StandardButton>(box->exec());
  }
  delete box.data();
  return answer;
}

void TQtUpdateUi::ShowMessage(const std::string& title, const std::string& text) {
  CloseProgress();
  RunBox(QMessageBox::Information, title, text, QMessageBox::Ok);
}

bool TQtUpdateUi::AskYesNo(const std::string& title, const std::string& text) {
  CloseProgress();
  return RunBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TQtUpdateUi::DownloadProgress(bool installer, int64_t received, int64_t total) {
  if (!FProgressCreated || installer != FProgressInstaller) {
    CloseProgress();
    auto* dialog = new QProgressDialog(VisibleParent());
    dialog->setWindowTitle(TAppUpdater::kTitle);
    // The main window must not be used while its events are processed here.
    dialog->setWindowModality(Qt::ApplicationModal);
    auto* label = new QLabel(dialog);
    label->setTextFormat(Qt::PlainText);
    dialog->setLabel(label);
    dialog->setCancelButtonText("Anuluj");
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Shown by this class, not by the dialog's own guess from the progress.
    dialog->setMinimumDuration(INT_MAX);
    FProgress = dialog;
    FProgressCreated = true;
    FProgressInstaller = installer;
    FProgressClock.start();
  }
  // Gone with the window it belonged to: nobody is left to see the download.
  if (!FProgress || FProgress->wasCanceled()) return false;

  FProgress->setLabelText(QString(installer ? "Pobieranie aktualizacji..."
                                            : "Sprawdzanie dostępności aktualizacji...") +
                          "\n" + ProgressText(received, total));
  if (total > 0) {
    FProgress->setRange(0, 1000);
    const int64_t permille = std::clamp<int64_t>(received, 0, total) * 1000 / total;
    FProgress->setValue(static_cast<int>(permille));
  } else {
    FProgress->setRange(0, 0);
  }
  if (!FProgress->isVisible() && (installer || FProgressClock.elapsed() >= FManifestDelayMs)) {
    FProgress->show();
  }
  QCoreApplication::processEvents();
  return FProgress && !FProgress->wasCanceled();
}

void TQtUpdateUi::CloseProgress() {
  if (FProgress) delete FProgress.data();
  FProgressCreated = false;
}

void TQtUpdateUi::RequestShutdown() {
  CloseProgress();
  if (FShutdown) FShutdown();
}

bool RunUpdateCheck(QWidget* parent, const std::function<void()>& shutdown) {
  return RunUpdateCheck(parent, shutdown, {});
}

bool RunUpdateCheck(QWidget* parent, const std::function<void()>& shutdown,
                    const std::function<void(TAppUpdater&, TQtUpdateUi&)>& prepare) {
  if (gCheckRunning) {
    AddToLog(llDebug, "TAppUpdater.CheckForUpdates", "a check is already running");
    return false;
  }
  gCheckRunning = true;
  bool shutdownAsked = false;
  try {
    TQtUpdateUi ui(parent, [&shutdownAsked] { shutdownAsked = true; });
    TAppUpdater updater(ui);
    if (prepare) prepare(updater, ui);
    updater.CheckForUpdates();
  } catch (...) {
    gCheckRunning = false;
    throw;
  }
  gCheckRunning = false;
  // Only now: closing the program may destroy the window the check's dialogs belonged to.
  if (shutdownAsked && shutdown) shutdown();
  return true;
}

bool UpdateCheckRunning() {
  return gCheckRunning;
}

}  // namespace vk
