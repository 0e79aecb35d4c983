// The desktop program: one instance per user, the log, the windows in their order, and the
// message loop.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "base/log.h"
#include "app/ui/main_form.h"
#include "app/ui/qt_app_dialogs.h"
#include "app/ui/qt_ui_dispatcher.h"
#include "app/ui/single_instance.h"
#include "app/ui/vk_application.h"
#include "base/ui_dispatch.h"
#include "platform/program.h"

namespace {

// The resident set size as the system reports it ("" where it cannot tell).
std::string ResidentMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "unknown";
}

// "--screenshot=FILE": the first window that shows (the login window, or the main window after
// an automatic login) is saved to FILE once it has painted, and then the program ends as if
// that window had been cancelled. Prints the time from the program's start to that window.
void ArmScreenshot(const QString& file, vk::TfrrMain& mainForm, const QElapsedTimer& started) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(50);
  auto shownTicks = std::make_shared<int>(0);
  auto firstShownMs = std::make_shared<qint64>(-1);
  QObject::connect(timer, &QTimer::timeout, [=, &mainForm, &started] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && mainForm.isVisible()) w = &mainForm;
    if (!w || !w->isVisible()) {
      *shownTicks = 0;
      return;
    }
    if (*firstShownMs < 0) *firstShownMs = started.elapsed();
    if (++*shownTicks < 10) return;  // half a second to settle and paint
    timer->stop();
    QPixmap shot;
    if (QScreen* screen = w->screen()) shot = screen->grabWindow(0);
    if (shot.isNull()) shot = w->grab();
    const bool saved = shot.save(file);
    std::fprintf(stderr, "%s: %s shown %lld ms after start, %s, memory %s\n",
                 file.toLocal8Bit().constData(), w->metaObject()->className(),
                 static_cast<long long>(*firstShownMs), saved ? "saved" : "NOT saved",
                 ResidentMemory().c_str());
    if (auto* dialog = qobject_cast<QDialog*>(w))
      dialog->reject();
    else
      QCoreApplication::exit(0);
  });
  timer->start();
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer started;
  started.start();
  vk::OpenLog(vk::platform::ProgramFilePath());
  int rc = 0;
  {
    vk::TVkApplication app(argc, argv);
    // The window hides to the tray and message boxes come and go while it is hidden; only the
    // program's own end closes it.
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName("Varnel kasjer");

    vk::TSingleInstance instance;
    if (instance.ActivateRunningInstance()) {
      vk::AddToLog(vk::llInfo, "main", "program already running, its window was asked to show");
      vk::CloseLog();
      return 0;
    }
    instance.Listen();

    std::vector<std::string> args;
    QString screenshotFile;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
      if (arguments[i].startsWith("--screenshot="))
        screenshotFile = arguments[i].mid(int(sizeof("--screenshot=")) - 1);
      else
        args.push_back(arguments[i].toStdString());
    }

    vk::TQtUiDispatcher dispatcher;
    vk::SetUiDispatcher(&dispatcher);
    vk::TQtAppDialogs dialogs;
    {
      vk::TfrrMain mainForm(dialogs, vk::TAppStartParams::FromProgram(args));
      dialogs.SetParentWidget(&mainForm);
      app.OnException = [&mainForm](const std::string& m) { mainForm.Core().hndOnException(m); };
      QObject::connect(&instance, &vk::TSingleInstance::showRequested, &mainForm,
                       &vk::TfrrMain::acRestoreForm);
      if (!screenshotFile.isEmpty()) ArmScreenshot(screenshotFile, mainForm, started);
      if (!mainForm.Start()) {
        rc = 1;
      } else {
        // The other windows, created once after the main window and in this order: the report
        // editor, the acquisition wait window and the port window, the user-management window,
        // the summary window.
        mainForm.CreateWindows();
        mainForm.Core().ShowUpdatedMessageIfAsked();
        mainForm.FormShow();
        mainForm.Core().AfterWindowShown();
        rc = app.exec();
      }
      app.OnException = nullptr;
    }
    vk::SetUiDispatcher(nullptr);
  }
  vk::CloseLog();
  return rc;
}
