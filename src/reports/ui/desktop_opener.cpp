#include "reports/ui/desktop_opener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include "base/log.h"

namespace vk {

namespace {

constexpr const char* kSource = "TfrmReport.OpenWithAssociatedProgram";

QString& OpenerProgram() {
  static QString program = QStringLiteral("xdg-open");
  return program;
}

}  // namespace

void SetDesktopOpenerProgram(const QString& program) {
  OpenerProgram() = program;
}

bool OpenWithAssociatedProgram(const QUrl& url, std::chrono::milliseconds patience) {
#ifdef Q_OS_WIN
  (void)patience;
  // The shell's answer is its result code, which openUrl passes on.
  const bool opened = QDesktopServices::openUrl(url);
  if (!opened) AddToLog(llError, kSource, "no program opened " + url.toString().toStdString());
  return opened;
#else
  // Owned by the application, not by this call: a viewer run in the foreground of the opener
  // must not be killed when the call returns.
  auto* process = new QProcess(QCoreApplication::instance());
  QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) process->deleteLater();
  });
  process->setProcessChannelMode(QProcess::SeparateChannels);
  process->setStandardOutputFile(QProcess::nullDevice());
  const QString target = url.isLocalFile() ? url.toLocalFile() : url.toString();
  const QString program = OpenerProgram();

  QEventLoop loop;
  QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(patience, &loop, &QEventLoop::quit);
  process->start(program, {target});
  // The windows repaint meanwhile; clicks and keys wait, so nothing is started twice.
  if (process->state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);

  if (process->error() == QProcess::FailedToStart) {
    AddToLog(llError, kSource, "%s cannot be started: %s",
             {program.toStdString(), process->errorString().toStdString()});
    return false;
  }
  if (process->state() != QProcess::NotRunning) return true;
  const int code = process->exitCode();
  const bool opened = process->exitStatus() == QProcess::NormalExit && code == 0;
  if (!opened) {
    const QString said = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    AddToLog(llError, kSource, "%s %s ended with %d: %s",
             {program.toStdString(), target.toStdString(), code, said.toStdString()});
  }
  return opened;
#endif
}

}  // namespace vk
