// The main window with its reception windows, end to end: the device menu, the port window,
// a report arriving on the line or from a text file, the editor, the store and the report list,
// the report list's double-click and the summary window.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string_view>

#include "app/report_reception.h"
#include "app/ui/main_form.h"
#include "app/ui/refused_texts_form.h"
#include "app/ui/report_list_model.h"
#include "base/ui_dispatch.h"
#include "config/configuration.h"
#include "device/device_types.h"
#include "device/ui/com_data_form.h"
#include "device/ui/select_port_form.h"
#include "reports/summary_report.h"
#include "reports/ui/report_edit_form.h"
#include "reports/ui/report_form.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/modal_driver.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "users/dm_users.h"
#include "users/ui/login_form.h"
#include "users/ui/usr_mgmt_form.h"

namespace vk {

namespace {

test::TModalDriver::TScript Login(QString user, QString pswd) {
  return [=](QWidget* w) {
    auto* f = qobject_cast<TfrmLogin*>(w);
    QVERIFY(f);
    f->cbxUser->setCurrentIndex(f->cbxUser->findText(user, Qt::MatchStartsWith));
    f->edPassword->setText(pswd);
    f->btLogin->click();
  };
}

// The editor confirmed (a new report as a cash-in); readOnly receives whether it was offered
// read-only.
test::TModalDriver::TScript ConfirmEditor(bool* shown, bool* readOnly = nullptr) {
  return [=](QWidget* w) {
    auto* editor = qobject_cast<TfrmReportEdit*>(w);
    QVERIFY(editor);
    *shown = true;
    auto* ok = editor->findChild<QPushButton*>("btOk");
    if (readOnly) *readOnly = !ok->isEnabled();
    if (!ok->isEnabled()) {
      editor->reject();
      return;
    }
    auto* payIn = editor->findChild<QPushButton*>("btPayIn");
    auto* payOff = editor->findChild<QPushButton*>("btPayOff");
    if (!payIn->isChecked() && !payOff->isChecked()) payIn->click();
    ok->click();
  };
}

class TPty : public test::PseudoTerminal {
 public:
  const std::string& Path() const { return path(); }
};

QAction* DeviceAction(TfrrMain& f, int tag) {
  for (QAction* a : f.devices->actions())
    if (a->data().toInt() == tag) return a;
  return nullptr;
}

void DoubleClickFirstRow(TfrrMain& f) {
  QVERIFY(QTest::qWaitForWindowExposed(&f));
  const QPoint at = f.dbgReport->visualRect(f.FReportList->index(0, 0)).center();
  QTest::mouseClick(f.dbgReport->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(f.dbgReport->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class QtReceptionUiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir;
  std::unique_ptr<test::TFakeDialogs> dialogs;
  std::unique_ptr<test::TModalDriver> driver;
  std::unique_ptr<TfrrMain> form;

  void Seed(const std::vector<test::TTestAccount>& accounts) {
    test::CreateTestDatabase(dir->path() / "data.dbs", "S-1-22-1-4242", accounts);
  }
  // Logged in as user, with the windows created as the program creates them.
  TfrrMain& Start(const QString& user, const QString& pswd) {
    TAppStartParams p;
    p.databaseFile = dir->path() / "data.dbs";
    p.configFile = dir->path() / "tallomat3.ini";
    p.programFile = dir->path() / "varnel-kasjer";
    p.sidSource = [] { return std::string("S-1-22-1-4242"); };
    form = std::make_unique<TfrrMain>(*dialogs, std::move(p));
    form->OnTerminate = [] {};
    driver->scripts = {Login(user, pswd)};
    if (!form->Start()) qFatal("the start failed");
    form->CreateWindows();
    form->FormShow();
    return *form;
  }

 private slots:
  void init() {
    dir = std::make_unique<test::TempDir>();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir->path() / "xdg").string()));
    dialogs = std::make_unique<test::TFakeDialogs>();
    dialogs->questionAnswer = TMsgAnswer::Yes;
    dialogs->createLogin = [this] { return std::make_unique<TfrmLogin>(*dialogs); };
    driver = std::make_unique<test::TModalDriver>();
  }
  void cleanup() {
    qunsetenv("VARNEL_SIM_DIR");
    form.reset();
    driver.reset();
    dialogs.reset();
    dir.reset();
  }

  void windowsAreCreatedOnceInTheirOrder() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Start("Jan", "tajne");
    QStringList order;
    for (QObject* child : f.children()) {
      if (qobject_cast<TfrmReportEdit*>(child) || qobject_cast<TfrmComData*>(child) ||
          qobject_cast<TfrmSelectPort*>(child) || qobject_cast<TfrmUsrMgmt*>(child) ||
          qobject_cast<TfrmReport*>(child))
        order << child->metaObject()->className();
    }
    QCOMPARE(order, (QStringList{"vk::TfrmReportEdit", "vk::TfrmComData", "vk::TfrmSelectPort",
                                 "vk::TfrmUsrMgmt", "vk::TfrmReport"}));
    TfrmReportEdit* editor = f.ReportEditWindow();
    f.CreateWindows();
    QCOMPARE(f.ReportEditWindow(), editor);
  }

  // The device menu always asks for the port; OK creates the controller reading in the
  // background, the status bar and the check marks follow, and a report sent on the line goes
  // through the editor into the database and the list.
  void deviceActionCreatesTheControllerAndReceives() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Start("Jan", "tajne");
    TPty pty;
    QVERIFY(!pty.Path().empty());
    f.Core().Reception()->SetPortEnumerator([&] { return std::vector<std::string>{pty.Path()}; });
    const TDeviceTypeInfo* kx30 = FindDeviceType(1);
    QVERIFY(kx30);

    QString shownName;
    bool optionShown = false, optionChecked = false;
    driver->scripts = {[&](QWidget* w) {
      auto* p = qobject_cast<TfrmSelectPort*>(w);
      QVERIFY(p);
      shownName = p->lbDeviceName->text();
      optionShown = p->cbPortAsTask->isVisibleTo(p);
      optionChecked = p->cbPortAsTask->isChecked();
      p->cbPorts->setCurrentIndex(p->cbPorts->findText(QString::fromStdString(pty.Path())));
      p->btOKClick();
    }};
    DeviceAction(f, 1)->trigger();
    QCOMPARE(shownName, QString(kx30->displayName));
    QVERIFY(optionShown);  // proposed, and the cashier's to turn off
    QVERIFY(optionChecked);
    QVERIFY(f.Core().Reception()->DevController());
    QCOMPARE(f.sblbDevice->text(), QString(kx30->displayName));
    for (QAction* a : f.devices->actions()) QCOMPARE(a->isChecked(), a->data().toInt() == 1);
    QVERIFY(!f.actComConnect->isEnabled());  // background reading
    QTRY_COMPARE_WITH_TIMEOUT(f.sblbStatus->text(), QString("Połączono"), 10000);
    QVERIFY(f.actComConnect->isChecked());
    QVERIFY(f.actComConnect->text().startsWith("Połączono z "));

    bool edited = false;
    driver->scripts = {ConfirmEditor(&edited)};
    pty.Write(test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
    pty.Write(kx30->eot);
    QTRY_VERIFY_WITH_TIMEOUT(edited, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(f.FReportList->rowCount(), 1, 10000);
    QCOMPARE(f.FReportList->CellText(0, 5), QString("wpłata"));

    // Cancelling the port window leaves no controller and no check mark.
    driver->scripts = {};
    DeviceAction(f, 2)->trigger();
    QVERIFY(!f.Core().Reception()->DevController());
    QCOMPARE(f.sblbDevice->text(), QString(kNoDeviceName));
    for (QAction* a : f.devices->actions()) QVERIFY(!a->isChecked());
  }

  // The README's trial: varnel-sim publishes its line in the virtual-port folder, the port
  // window offers it, and the reports it sends are edited and stored.
  void simulatorLinkIsOfferedAndItsReportsStored() {
#ifdef _WIN32
    QSKIP("varnel-sim publishes pseudo-terminals, which Windows has not");
#endif
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    const std::filesystem::path simDir = dir->path() / "sim";
    std::filesystem::create_directory(simDir);
    std::filesystem::permissions(simDir, std::filesystem::perms::owner_all);
    qputenv("VARNEL_SIM_DIR", QByteArray::fromStdString(simDir.string()));
    const std::string link = (simDir / "kx30").string();
    QProcess sim;
    sim.start(
        QString::fromStdString((std::filesystem::path(VK_BIN_DIR) / "varnel-sim").string()),
        {"--model", "1", "--port", QString::fromStdString(link), "--count", "2", "--gap-ms", "0",
         "--baud", "0", QString::fromStdString(test::FixturePath("kx30/cash_count.txt").string())});
    QVERIFY(sim.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(link), 10000);

    TfrrMain& f = Start("Jan", "tajne");
    QStringList offered;
    int edited = 0;
    auto confirm = [&](QWidget* w) {
      bool shown = false;
      const test::TModalDriver::TScript editor = ConfirmEditor(&shown);
      editor(w);
      edited += shown;
    };
    driver->scripts = {
        [&](QWidget* w) {
          auto* p = qobject_cast<TfrmSelectPort*>(w);
          QVERIFY(p);
          for (int i = 0; i < p->cbPorts->count(); ++i) offered << p->cbPorts->itemText(i);
          p->cbPorts->setCurrentIndex(p->cbPorts->findText(QString::fromStdString(link)));
          p->btOKClick();
        },
        confirm, confirm};
    DeviceAction(f, 1)->trigger();
    QVERIFY(offered.contains(QString::fromStdString(link)));
    QTRY_COMPARE_WITH_TIMEOUT(edited, 2, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(f.FReportList->rowCount(), 2, 10000);
    // The simulator may have ended while the event loop ran above; waitForFinished is false then.
    QVERIFY(sim.state() == QProcess::NotRunning || sim.waitForFinished(15000));
    QCOMPARE(sim.exitCode(), 0);
  }

  // The cashier's day without the mouse: a report received ("Raport z pliku" by Alt+P, P),
  // marked as cash-in and confirmed in the editor by Tab, Space and Enter (Tab leaves the
  // counts), found in the list and opened by Enter, closed by Escape, and summarised by F6 and
  // Enter.
  void theDailyWorkWithoutTheMouse() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/nonexistent/ttyVK\ntask=0\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    const std::filesystem::path file = dir->path() / "raport.txt";
    test::WriteFileBytes(file, test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
    TfrrMain& f = Start("Jan", "tajne");
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const auto focused = [] { return QApplication::focusWidget(); };
    // Tab until the control has the focus; false when it never came.
    const auto tabTo = [&](QWidget* target) {
      for (int i = 0; i < 40 && focused() != target; ++i)
        QTest::keyClick(focused() ? focused() : target->window(), Qt::Key_Tab);
      return focused() == target;
    };
    bool payInReached = false, okReached = false;
    dialogs->files = {file};
    driver->scripts = {[&](QWidget* w) {
      if (!QTest::qWaitForWindowActive(w)) return;
      auto* payIn = w->findChild<QPushButton*>("btPayIn");
      payInReached = tabTo(payIn);
      if (!payInReached) return;
      QTest::keyClick(payIn, Qt::Key_Space);
      auto* ok = w->findChild<QPushButton*>("btOk");
      okReached = tabTo(ok);
      if (okReached) QTest::keyClick(ok, Qt::Key_Return);
    }};
    QTest::keyClick(&f, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(f.mnuFile->isVisible());
    QTest::keyClick(f.mnuFile, Qt::Key_P);
    QTRY_COMPARE(f.FReportList->rowCount(), 1);
    QVERIFY(payInReached);
    QVERIFY(okReached);
    QCOMPARE(f.FReportList->CellText(0, 5), QString("wpłata"));

    // The list: Enter opens the report, Escape closes the editor without storing.
    bool reopened = false;
    driver->scripts = {[&](QWidget* w) {
      reopened = qobject_cast<TfrmReportEdit*>(w) != nullptr;
      if (QTest::qWaitForWindowActive(w)) QTest::keyClick(w, Qt::Key_Escape);
    }};
    // The offscreen platform hands the activation back only when asked (a window manager does).
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.dbgReport->setFocus();
    QTest::keyClick(f.dbgReport, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(f.dbgReport, Qt::Key_Return);
    QTRY_VERIFY(reopened);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The summary: F6, then Enter on its default button; the page goes to the opener.
    std::vector<std::string> opened;
    TSummaryOutputs outputs;
    outputs.folder = dir->path();
    outputs.open = [&opened](const std::string& target) {
      opened.push_back(target);
      return true;
    };
    f.ReportWindow()->SetOutputs(outputs);
    driver->scripts = {[&](QWidget* w) {
      if (!QTest::qWaitForWindowActive(w)) return;
      QTest::keyClick(w, Qt::Key_Return);
      QTRY_VERIFY(!opened.empty());
      QTest::keyClick(w, Qt::Key_Escape);
    }};
    // The offscreen platform hands the activation back only when asked (a window manager does).
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_F6);
    QCOMPARE(opened.size(), size_t{1});
    QVERIFY(QString::fromStdString(opened.front()).endsWith(".html"));
  }

  // A KX-30 printout read while a KX-36 is chosen is refused with both names; no editor opens
  // and nothing is stored.
  void aFileOfAnotherModelIsRefused() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=5\nport=/nonexistent/ttyVK\ntask=0\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    const std::filesystem::path file = dir->path() / "kx30.txt";
    test::WriteFileBytes(file, test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
    TfrrMain& f = Start("Jan", "tajne");
    bool editorShown = false;
    driver->scripts = {[&](QWidget* w) {
      editorShown = qobject_cast<TfrmReportEdit*>(w) != nullptr;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }};
    dialogs->files = {file};
    f.actGetReportFromText->trigger();
    QVERIFY(!editorShown);
    QVERIFY(dialogs->Said(
        "Plik zawiera raport z urządzenia Varnel KX-30/KX-31, a wybrane urządzenie to Varnel "
        "KX-36. Wybierz właściwe urządzenie w menu Urządzenie i wczytaj plik ponownie."));
    QCOMPARE(f.FReportList->rowCount(), 0);
  }

  // A printout the KX-22 refuses (Pluxee vouchers off) is kept and counted in the status bar.
  // "Raporty → Odrzucone teksty…" lists it: read again while the kind is still off, the reason
  // is told and the text stays; once it is on, the text opens in the editor, is stored on OK and
  // leaves the list and the bar. A Kasjer is offered no delete.
  void aRefusedTextIsReadAgainFromItsWindow() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=8\nport=/nonexistent/ttyVK\ntask=0\n");
    Seed({{"Ewa", "e", kGroupKasjer}});
    const std::filesystem::path file = dir->path() / "pluxee.txt";
    test::WriteFileBytes(file, test::ReadFileBytes(test::FixturePath("kx22/pluxee.txt")));
    TfrrMain& f = Start("Ewa", "e");
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(!f.sblbRefused->isVisible());
    dialogs->files = {file};
    f.actGetReportFromText->trigger();
    QCOMPARE(f.FReportList->rowCount(), 0);
    QTRY_VERIFY(f.sblbRefused->isVisible());
    QCOMPARE(f.sblbRefused->text(), QString("Odrzucone teksty: 1"));
    QTRY_VERIFY(f.sblbRefused->width() > 0);

    bool listed = false, edited = false, emptied = false;
    const std::string stillOff =
        "To raport bonów Pluxee, a ich obsługa jest nadal wyłączona w ustawieniach.";
    driver->scripts = {[&](QWidget* w) {
                         auto* window = qobject_cast<TfrmRefusedTexts*>(w);
                         QVERIFY(window);
                         QCOMPARE(window->gdTexts->rowCount(), 1);
                         QCOMPARE(window->gdTexts->item(0, 1)->text(), QString("Varnel KX-22"));
                         QVERIFY(!window->btDelete->isEnabled());
                         window->btParseAgain->click();
                         QVERIFY(dialogs->Said(stillOff));
                         QCOMPARE(window->gdTexts->rowCount(), 1);
                         listed = true;
                         window->btClose->click();
                       },
                       [&](QWidget* w) {
                         auto* window = qobject_cast<TfrmRefusedTexts*>(w);
                         QVERIFY(window);
                         // The editor opens over the window; the script after this one confirms
                         // it.
                         window->btParseAgain->click();
                         emptied = window->gdTexts->rowCount() == 0;
                         window->btClose->click();
                       },
                       ConfirmEditor(&edited)};
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_R, Qt::AltModifier);
    QTRY_VERIFY(f.mnuReports->isVisible());
    QTest::keyClick(f.mnuReports, Qt::Key_O);
    QTRY_VERIFY(listed);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    f.Core().Configuration()->SaveSettings(TSetting::Kx22Pluxee, "1");
    // The status bar's count opens the same window.
    QTest::mouseClick(f.sblbRefused, Qt::LeftButton);
    QTRY_VERIFY(edited);
    QTRY_VERIFY(emptied);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(f.FReportList->rowCount(), 1);
    QVERIFY(!f.sblbRefused->isVisible());
  }

  // "Raport z pliku tekstowego": the chosen file is parsed by the configured device, shown in
  // the editor, stored on OK and listed; a double-click on the row opens it again, read-only
  // for a Kasjer only.
  void textFileReportIsEditedStoredAndReopened() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/nonexistent/ttyVK\ntask=0\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}, {"Ewa", "e", kGroupKasjer}});
    const std::filesystem::path file = dir->path() / "raport kx30.txt";
    test::WriteFileBytes(file, test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
    {
      TfrrMain& f = Start("Jan", "tajne");
      QVERIFY(f.Core().Reception()->DevController());
      bool edited = false;
      dialogs->files = {file};
      driver->scripts = {ConfirmEditor(&edited)};
      f.actGetReportFromText->trigger();
      QVERIFY(edited);
      QCOMPARE(f.FReportList->rowCount(), 1);
      QCOMPARE(f.FReportList->CellText(0, 1).isEmpty(), false);

      bool reopened = false, readOnly = true;
      driver->scripts = {ConfirmEditor(&reopened, &readOnly)};
      DoubleClickFirstRow(f);
      QVERIFY(reopened);
      QVERIFY(!readOnly);
      QCOMPARE(f.FReportList->rowCount(), 1);  // stored again, not added

      // A cancelled file dialog only notes the error in the debug window.
      driver->scripts = {};
      f.actGetReportFromText->trigger();
      QCOMPARE(dialogs->fileRequests.size(), size_t{2});
      QCOMPARE(f.FReportList->rowCount(), 1);
      form.reset();
    }
    TfrrMain& f = Start("Ewa", "e");
    bool reopened = false, readOnly = false;
    driver->scripts = {ConfirmEditor(&reopened, &readOnly)};
    DoubleClickFirstRow(f);
    QVERIFY(reopened);
    QVERIFY(readOnly);
  }

  // The database cannot be reached when the cashier confirms: the editor closes all the same,
  // the status bar says the report is kept locally, and the list shows it first, waiting; once
  // a statement succeeds again it is stored and becomes an ordinary row.
  void reportKeptLocallyClosesTheEditorAndWaitsInTheList() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/nonexistent/ttyVK\ntask=0\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    const std::filesystem::path file = dir->path() / "raport kx30.txt";
    test::WriteFileBytes(file, test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
    TfrrMain& f = Start("Jan", "tajne");
    f.Core().Storage()->RunAndWait([&] {
      f.Core().Storage()->Connection().SetFaultForTests(
          [](const std::string&) { return kSqlFaultConnectionLost; });
    });
    bool edited = false;
    dialogs->files = {file};
    driver->scripts = {ConfirmEditor(&edited)};
    f.actGetReportFromText->trigger();
    QVERIFY(edited);
    QVERIFY(!QApplication::activeModalWidget());  // the editor closed on the first OK
    QVERIFY(dialogs->Texts().empty());
    QVERIFY(f.sblbOutbox->isVisibleTo(&f));
    QCOMPARE(f.sblbOutbox->text(),
             QString("Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna"));
    QCOMPARE(f.FReportList->rowCount(), 1);
    QCOMPARE(f.FReportList->CellText(0, 0), QString());
    QCOMPARE(f.FReportList->CellText(0, 3), QString("oczekuje"));
    QCOMPARE(f.FReportList->CellText(0, 5), QString("wpłata"));
    QCOMPARE(f.FReportList->CellText(0, 10),
             QString::fromStdString(f.Core().ReportStore()->Workstation()));
    QCOMPARE(f.FReportList->data(f.FReportList->index(0, 3)).toString(), QString("oczekuje"));

    f.Core().Storage()->RunAndWait(
        [&] { f.Core().Storage()->Connection().SetFaultForTests(nullptr); });
    f.RefreshReportList();
    QTRY_COMPARE_WITH_TIMEOUT(f.FReportList->CellText(0, 0), QString("1"), 20000);
    QCOMPARE(f.FReportList->rowCount(), 1);
    QVERIFY(f.FReportList->CellText(0, 3) != QString("oczekuje"));
    QVERIFY(!f.sblbOutbox->isVisibleTo(&f));
  }

  // Without background reading the line opens on "Połączenie z portem COM" and F4 reads one
  // report through the wait window.
  void comConnectAndF4ReadOneReport() {
    TPty pty;
    QVERIFY(!pty.Path().empty());
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=" + pty.Path() + "\ntask=0\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Start("Jan", "tajne");
    QVERIFY(f.Core().Reception()->DevController());
    QVERIFY(f.actComConnect->isEnabled());
    QVERIFY(!f.actComConnect->isChecked());

    // Before the line is open the wait window does not even show; the cashier is told why.
    driver->scripts = {};
    f.actGetReport->trigger();
    QCOMPARE(f.FReportList->rowCount(), 0);
    QVERIFY(dialogs->Said(
        "Brak połączenia z urządzeniem. Wybierz „Połącz z portem COM” w menu Ustawienia, a potem "
        "pobierz raport ponownie."));

    f.actComConnect->trigger();
    QCOMPARE(f.sblbStatus->text(), QString("Połączono"));
    QVERIFY(f.actComConnect->isChecked());
    f.actComConnect->trigger();  // already open: nothing changes, the check mark stays
    QVERIFY(f.actComConnect->isChecked());

    bool waited = false, edited = false;
    driver->scripts = {[&](QWidget* w) {
                         QVERIFY(qobject_cast<TfrmComData*>(w));
                         waited = true;
                         pty.Write(test::ReadFileBytes(test::FixturePath("kx30/cash_count.txt")));
                         pty.Write(FindDeviceType(1)->eot);
                       },
                       ConfirmEditor(&edited)};
    f.actGetReport->trigger();
    QVERIFY(waited);
    QVERIFY(edited);
    QCOMPARE(f.FReportList->rowCount(), 1);

    // The machine hangs up while the wait window waits: the read fails, and says so.
    driver->scripts = {[&](QWidget* w) {
      QVERIFY(qobject_cast<TfrmComData*>(w));
      pty.Unplug();
    }};
    f.actGetReport->trigger();
    QVERIFY(dialogs->Said(
        "Nie udało się pobrać raportu z urządzenia. Sprawdź, czy urządzenie jest włączone i "
        "podłączone, połącz się ponownie i pobierz raport jeszcze raz."));
    QCOMPARE(f.FReportList->rowCount(), 1);
  }

  void f6OpensTheSummaryWindowAndNoeLabelAnswersClicks() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Start("Jan", "tajne");
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    TfrmReport* shown = nullptr;
    driver->scripts = {[&](QWidget* w) {
      shown = qobject_cast<TfrmReport*>(w);
      static_cast<QDialog*>(w)->reject();
    }};
    QTest::keyClick(&f, Qt::Key_F6);
    QTRY_VERIFY_WITH_TIMEOUT(shown, 5000);
    QCOMPARE(shown, f.ReportWindow());

    // The NOE status label answers a click with the sending queue.
    QTest::mouseClick(f.sblbNoeStatus, Qt::LeftButton);
    QVERIFY(!dialogs->shown.empty());
    QCOMPARE(dialogs->Texts().back(), std::string("Brak raportów w kolejce do wysłania"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::QtReceptionUiTest)
#include "qt_reception_ui_test.moc"
