// The desktop program: one instance per user, the log, the windows in their order, and the
// message loop.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSessionManager>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/ui/debug_form.h"
#include "app/ui/main_form.h"
#include "app/ui/program_icon.h"
#include "app/ui/qt_app_dialogs.h"
#include "app/ui/qt_translations.h"
#include "app/ui/qt_ui_dispatcher.h"
#include "app/ui/report_list_model.h"
#include "app/ui/single_instance.h"
#include "app/ui/vk_application.h"
#include "app/ui/whole_edges_style.h"
#include "app/ui/window_fit.h"
#include "base/log.h"
#include "base/ui_dispatch.h"
#include "config/paths.h"
#include "platform/program.h"

namespace {

// "--screenshot=FILE": the first window that shows (the login window, or the main window after
// an automatic login) is saved to FILE once it has painted, and then the program ends as if
// that window had been cancelled. Prints the time from the program's start to that window.
// With "--screenshot-window=NAME" the main window first opens that window (editor, history,
// users, settings, summary, debug: the first report of the list in the editor, its change
// history, user management, the program settings, the summary window, the debug window) and
// that one is saved. "balloon" is the editor with a tray notice raised while it is open (the
// line to the machine lost), the whole screen shot a few seconds later: the notice must wait
// and not cover the editor's buttons.
void ArmScreenshot(const QString& file, const QString& wanted, vk::TfrrMain& mainForm,
                   const QElapsedTimer& started) {
  static const QMap<QString, QString> kWindows{
      {"editor", "frmReportEdit"}, {"history", "frmReportEdit"}, {"users", "frmUsrMgmt"},
      {"settings", "frmSettings"}, {"summary", "frmReport"},     {"debug", "frmDebug"},
      {"balloon", "frmReportEdit"}};
  auto* timer = new QTimer(qApp);
  timer->setInterval(50);
  auto shownTicks = std::make_shared<int>(0);
  auto firstShownMs = std::make_shared<qint64>(-1);
  auto opened = std::make_shared<bool>(false);
  QObject::connect(timer, &QTimer::timeout, [=, &mainForm, &started] {
    QWidget* w = QApplication::activeModalWidget();
    // The debug window is the one window shown beside the main window instead of over it.
    if (!w && wanted == "debug" && *opened && mainForm.DebugForm()->isVisible())
      w = mainForm.DebugForm();
    if (!w && mainForm.isVisible()) w = &mainForm;
    if (!w || !w->isVisible()) {
      *shownTicks = 0;
      return;
    }
    if (!wanted.isEmpty() && w == &mainForm && !*opened) {
      if (++*shownTicks < 10) return;
      *opened = true;
      *shownTicks = 0;
      // The window opens modally; this tick must not wait for it.
      QTimer::singleShot(0, &mainForm, [&mainForm, wanted] {
        if (wanted == "editor" || wanted == "history" || wanted == "balloon") {
          mainForm.dbgReport->setCurrentIndex(mainForm.FReportList->index(0, 0));
          mainForm.EditSelectedReport();
        } else if (wanted == "users") {
          mainForm.actUserMgr->trigger();
        } else if (wanted == "settings") {
          mainForm.actSettings->trigger();
        } else if (wanted == "summary") {
          mainForm.actReportPrint->trigger();
        } else if (wanted == "debug") {
          mainForm.DebugForm()->show();
        }
      });
      return;
    }
    if (!wanted.isEmpty() && w->objectName() != kWindows.value(wanted)) {
      *shownTicks = 0;
      return;
    }
    if (*firstShownMs < 0) *firstShownMs = started.elapsed();
    if (wanted == "history" && *shownTicks == 0)
      if (auto* tabs = w->findChild<QTabWidget*>("pcTabs")) tabs->setCurrentIndex(2);
    if (wanted == "balloon" && *shownTicks == 0)
      mainForm.ShowTrayMessage(std::string("Varnel kasjer"),
                               "Utracono połączenie z urządzeniem na porcie /dev/ttyUSB0. Raporty "
                               "nie są odbierane.");
    // Half a second to settle and paint; a notice gets the time a balloon takes to appear.
    if (++*shownTicks < (wanted == "balloon" ? 60 : 10)) return;
    timer->stop();
    QPixmap shot;
    if (QScreen* screen = w->screen()) shot = screen->grabWindow(0);
    if (shot.isNull()) shot = w->grab();
    const bool saved = shot.save(file);
    std::fprintf(stderr, "%s: %s shown %lld ms after start, %s, memory %s\n",
                 file.toLocal8Bit().constData(), w->metaObject()->className(),
                 static_cast<long long>(*firstShownMs), saved ? "saved" : "NOT saved",
                 vk::platform::ResidentMemory().c_str());
    if (auto* dialog = qobject_cast<QDialog*>(w)) {
      // Cancelling the first administrator's window asks whether to end: yes.
      auto* confirm = new QTimer(qApp);
      QObject::connect(confirm, &QTimer::timeout, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>{})
          if (box->buttonRole(b) == QMessageBox::YesRole) b->click();
      });
      confirm->start(50);
      dialog->reject();
    }
    if (wanted == "debug") w->close();
    // The shot is all that was wanted: no closing question of the main window.
    if (!wanted.isEmpty() || !qobject_cast<QDialog*>(w)) QCoreApplication::exit(0);
  });
  timer->start();
}

// Qt ends the program with an abort when there is no display to connect to; the cashier
// should read why instead.
bool GraphicalSessionMissing() {
#if defined(__linux__)
  const bool qpaChosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
  return !qpaChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  QElapsedTimer started;
  started.start();
  if (GraphicalSessionMissing()) {
    std::fprintf(stderr,
                 "varnel-kasjer: potrzebna jest sesja graficzna (zmienne DISPLAY i "
                 "WAYLAND_DISPLAY nie są ustawione)\n");
    return 1;
  }
  vk::OpenLog(vk::platform::ProgramFilePath(), vk::LogFolder());
  int rc = 0;
  {
    vk::TVkApplication app(argc, argv);
    // The window hides to the tray and message boxes come and go while it is hidden; only the
    // program's own end closes it.
    app.setQuitOnLastWindowClosed(false);
    app.setApplicationName("Varnel kasjer");
    app.setWindowIcon(vk::ProgramIcon());
    vk::LoadQtTranslations(app);
    vk::TWindowFit::Install();
#ifdef _WIN32
    // Windows' themed buttons and group boxes lose an edge at 125 % without it.
    app.setStyle(new vk::TWholeEdgesStyle);
#endif

    vk::TSingleInstance instance;
    if (instance.ActivateRunningInstance()) {
      vk::AddToLog(vk::llInfo, "main", "program already running, its window was asked to show");
      std::fprintf(stderr,
                   "varnel-kasjer: program już działa dla tego użytkownika; poproszono go o "
                   "pokazanie okna\n");
      vk::CloseLog();
      return 0;
    }
    instance.Listen();

    std::vector<std::string> args;
    QString screenshotFile;
    QString screenshotWindow;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
      if (arguments[i].startsWith("--screenshot="))
        screenshotFile = arguments[i].mid(int(sizeof("--screenshot=")) - 1);
      else if (arguments[i].startsWith("--screenshot-window="))
        screenshotWindow = arguments[i].mid(int(sizeof("--screenshot-window=")) - 1);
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
                       &vk::TfrrMain::ShowRequested);
      // The installer replaces the program's files: the program ends without asking.
      QObject::connect(&instance, &vk::TSingleInstance::closeRequested, &app, [&mainForm] {
        vk::AddToLog(vk::llInfo, "main", "the installer asked the program to end");
        // An open editor ends with the program; its report stays for the next login.
        mainForm.Core().PrepareToClose();
        QCoreApplication::exit(0);
      });
      // The session ends (log off, shut down): the same, before Qt closes the windows.
      QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainForm,
                       [&mainForm](QSessionManager&) { mainForm.Core().PrepareToClose(); });
      if (!screenshotFile.isEmpty())
        ArmScreenshot(screenshotFile, screenshotWindow, mainForm, started);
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
