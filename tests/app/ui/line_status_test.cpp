// The program's main window after a silent start in background mode, reading a varnel-sim line
// that dies and comes back (--vanish-after): what the status bar, the port title, its hint and
// the tray say right after each change, and that every report sent is stored. With
// VK_SCREENSHOT_DIR set, the window is saved there while the line is down.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/ui/main_form.h"
#include "app/ui/qt_ui_dispatcher.h"
#include "base/ui_dispatch.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "users/dm_users.h"
#include "users/ui/login_form.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// What the window showed at one change of the status label.
struct TSeen {
  QString status, hint, portTitle;
  bool connectEnabled = false;
};

}  // namespace

class LineStatusTest : public QObject {
  Q_OBJECT

 private slots:
  void statusBarFollowsALineThatDiesAndReturns() {
    test::TempDir dir;
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir.path() / "xdg").string()));
    TQtUiDispatcher dispatcher;
    SetUiDispatcher(&dispatcher);
    test::CreateTestDatabase(dir.path() / "data.dbs", "S-1-22-1-4242",
                             {{"Jan", "tajne", kGroupAdministrator}});
    const fs::path link = dir.path() / "kx12";
    test::WriteFileBytes(dir.path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=7\nport=" + link.string() +
                             "\ntask=1\nautoconnect=0\nenableBackgroundMode=1\n"
                             "[COM]\nreconnectMaxSeconds=1\n");

    // Six reports told apart by their time line; the line dies after every two.
    QStringList args{"--model",
                     "7",
                     "--port",
                     QString::fromStdString(link.string()),
                     "--gap-ms",
                     "300",
                     "--baud",
                     "0",
                     "--vanish-after",
                     "2",
                     "--return-after-ms",
                     "300"};
    // The fixture ends with the machine's end sequence, which the simulator adds itself.
    std::string report = test::ReadFileBytes(test::FixturePath("kx12/report.txt"));
    while (report.ends_with("\r\n")) report.resize(report.size() - 2);
    report += "\r\n";
    for (int i = 1; i <= 6; ++i) {
      std::string text = report;
      text.replace(text.find("14:07:09"), 8, "10:00:0" + std::to_string(i));
      const fs::path file = dir.path() / ("r" + std::to_string(i) + ".txt");
      test::WriteFileBytes(file, text);
      args << QString::fromStdString(file.string());
    }
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QString::fromStdString((fs::path(VK_BIN_DIR) / "varnel-sim").string()), args);
    QVERIFY(sim.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(link), 10000);

    test::TFakeDialogs dialogs;
    dialogs.questionAnswer = TMsgAnswer::Yes;
    dialogs.createLogin = [&dialogs] { return std::make_unique<TfrmLogin>(dialogs); };
    TAppStartParams p;
    p.databaseFile = dir.path() / "data.dbs";
    p.configFile = dir.path() / "tallomat3.ini";
    p.programFile = dir.path() / "varnel-kasjer";
    p.args = {"/silent"};
    p.sidSource = [] { return std::string("S-1-22-1-4242"); };
    auto form = std::make_unique<TfrrMain>(dialogs, std::move(p));
    TfrrMain& f = *form;
    f.OnTerminate = [] {};

    // Every change of the status label, with what the rest of the window said at that moment.
    std::vector<TSeen> seen;
    const QByteArray shots = qgetenv("VK_SCREENSHOT_DIR");
    QTimer watch;
    watch.setInterval(2);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QString now = f.sblbStatus->text();
      if (!seen.empty() ? seen.back().status == now : now.isEmpty()) return;
      seen.push_back(
          {now, f.sblbStatus->toolTip(), f.actComConnect->text(), f.actComConnect->isEnabled()});
      if (!shots.isEmpty() && now == "Rozłączono" && seen.size() == 2) {
        QTimer::singleShot(300, &f, [&f, shots] {
          f.grab().save(QDir(QString::fromLocal8Bit(shots)).filePath("line-lost.png"));
        });
      }
    });
    watch.start();

    QVERIFY(f.Start());
    f.CreateWindows();
    f.FormShow();  // locked in the tray, as after a silent start
    f.acRestoreForm();
    QVERIFY(f.pnlLockForm->isVisible());

    // Waited for with the event loop running: the worker hands every report to this thread.
    QTRY_VERIFY_WITH_TIMEOUT(sim.state() == QProcess::NotRunning, 60000);
    QCOMPARE(sim.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.Core().LastAddedReportId(), 6, 20000);
    // The simulator's own end is the third loss.
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), size_t{6}, 20000);
    watch.stop();

    const QStringList statuses{"Połączono",  "Rozłączono", "Połączono",
                               "Rozłączono", "Połączono",  "Rozłączono"};
    const QString port = QString::fromStdString(link.string());
    for (size_t i = 0; i < seen.size(); ++i) {
      const TSeen& s = seen[i];
      QCOMPARE(s.status, statuses[static_cast<int>(i)]);
      if (s.status == "Połączono") {
        QCOMPARE(s.portTitle, "Połączono z " + port);
        QVERIFY(s.hint.isEmpty());
        QVERIFY(!s.connectEnabled);
      } else {
        QCOMPARE(s.portTitle, QString("Połącz ponownie z portem COM"));  // a command
        QVERIFY2(s.hint.startsWith("ClearCommError"), qPrintable(s.hint));
        QVERIFY(s.connectEnabled);
      }
    }
    const QString lost =
        "Utracono połączenie z urządzeniem na porcie " + port + ". Raporty nie są odbierane.";
    QCOMPARE(f.TrayMessages().count(lost), 3);
    QVERIFY(dialogs.shown.empty());  // background work never shows a box

    form.reset();
    SetUiDispatcher(nullptr);
  }
};

}  // namespace vk

QTEST_MAIN(vk::LineStatusTest)
#include "line_status_test.moc"
