#include "app/ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

#include "app/ui/about_form.h"
#include "app/ui/debug_form.h"
#include "app/ui/report_list_model.h"
#include "reports/ui/serial_search_form.h"
#include "reports/ui/suspect_list_form.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/temp_dir.h"
#include "users/dm_users.h"
#include "users/ui/login_form.h"
#include "users/ui/usr_mgmt_form.h"

namespace vk {

namespace fs = std::filesystem;

// Answers message boxes from a list and makes real login windows.
class TTestDialogs : public IAppDialogs {
 public:
  struct TMsg {
    TMsgKind kind;
    std::string text;
  };
  std::vector<TMsg> messages;
  std::deque<TMsgAnswer> answers;

  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer) override {
    messages.push_back({kind, text});
    if (buttons == TMsgButtons::Ok) return TMsgAnswer::Ok;
    if (answers.empty()) return TMsgAnswer::Yes;
    TMsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    return std::make_unique<TfrmLogin>(*this);
  }
  bool ShowUserManagement() override { return false; }
  bool Said(const std::string& text) const {
    for (const auto& m : messages)
      if (m.text == text) return true;
    return false;
  }
};

// Plays a person at the modal windows: each time a modal window appears, the next script acts
// on it; a modal window with no script left is rejected.
class TModalDriver : public QObject {
 public:
  using TScript = std::function<void(QWidget*)>;
  TModalDriver() {
    FTimer.setInterval(10);
    connect(&FTimer, &QTimer::timeout, this, &TModalDriver::Tick);
    FTimer.start();
  }
  std::deque<TScript> scripts;
  int acted = 0;

 private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) {
      FCurrent = nullptr;
      return;
    }
    if (w == FCurrent) return;
    FCurrent = w;
    ++acted;
    if (scripts.empty()) {
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
      return;
    }
    TScript s = scripts.front();
    scripts.pop_front();
    QPointer<QWidget> guard(w);
    s(w);
    // The same window may be shown again at once (the add face followed by the login face).
    if (!guard || !guard->isVisible()) FCurrent = nullptr;
  }
  QTimer FTimer;
  QWidget* FCurrent = nullptr;
};

TModalDriver::TScript AddAdmin(QString name, QString surname, QString pswd) {
  return [=](QWidget* w) {
    auto* f = qobject_cast<TfrmLogin*>(w);
    QVERIFY(f);
    QCOMPARE(f->FormMode(), lmAddAdmin);
    f->edName->setText(name);
    f->edSurname->setText(surname);
    f->edPswd->setText(pswd);
    f->edPswdConfirm->setText(pswd);
    f->btLogin->click();
  };
}

TModalDriver::TScript Login(QString user, QString pswd, QString wrong = {}) {
  return [=](QWidget* w) {
    auto* f = qobject_cast<TfrmLogin*>(w);
    QVERIFY(f);
    QCOMPARE(f->FormMode(), lmLoginUser);
    f->cbxUser->setCurrentIndex(f->cbxUser->findText(user, Qt::MatchStartsWith));
    if (!wrong.isEmpty()) {
      f->edPassword->setText(wrong);
      f->btLogin->click();
      QVERIFY(f->isVisible());
      QCOMPARE(f->lbInfo->text(), QString("Hasło jest nieprawidłowe"));
    }
    f->edPassword->setText(pswd);
    f->btLogin->click();
  };
}

class MainFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir;
  std::unique_ptr<TTestDialogs> dialogs;
  std::unique_ptr<TModalDriver> driver;
  std::unique_ptr<TfrrMain> form;
  int terminated = 0;

  TAppStartParams Params(std::vector<std::string> args = {}) {
    TAppStartParams p;
    p.databaseFile = dir->path() / "data.dbs";
    p.configFile = dir->path() / "tallomat3.ini";
    p.programFile = dir->path() / "varnel-kasjer";
    p.args = std::move(args);
    p.sidSource = [] { return std::string("S-1-22-1-4242"); };
    return p;
  }
  // A database with these accounts (name, password, group) and count reports by the first.
  void Seed(const std::vector<std::tuple<std::string, std::string, int>>& accounts,
            int reports = 0) {
    TSqlConnection conn;
    prepareConnection(conn, dir->path() / "data.dbs");
    createNewSqlite(conn);
    QVERIFY(openDatabase(conn));
    TSqlQuery q(conn);
    checkDatabaseStructure(q);
    TdmUsers users(q, [] { return std::string("S-1-22-1-4242"); });
    for (const auto& [name, pswd, group] : accounts)
      QVERIFY(users.AddNewUser(name, "Testowy", pswd, "", group));
    conn.Exec("BEGIN");
    for (int i = 1; i <= reports; ++i) {
      q.ExecSQL(
          "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
          "currency) values (1, '2024-05-06 07:08:09', 'Nominał', 0, ?, ?, 'uwaga', 'PLN')",
          {int64_t{i * 10}, int64_t{i % 2}});
      q.ExecSQL("insert into report_details (id_report, data) values (?, '{}')",
                {conn.LastInsertRowId()});
    }
    conn.Exec("COMMIT");
  }
  TfrrMain& Make(std::vector<std::string> args = {}) {
    form = std::make_unique<TfrrMain>(*dialogs, Params(std::move(args)));
    form->OnTerminate = [this] { ++terminated; };
    return *form;
  }

 private slots:
  void init() {
    dir = std::make_unique<test::TempDir>();
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((dir->path() / "xdg").string()));
    dialogs = std::make_unique<TTestDialogs>();
    driver = std::make_unique<TModalDriver>();
    terminated = 0;
  }
  void cleanup() {
    form.reset();
    driver.reset();
    dialogs.reset();
    dir.reset();
  }

  void firstStartCreatesTheAdministratorAndLogsIn() {
    driver->scripts = {AddAdmin("Jan", "Kowalski", "tajne"), Login("Jan", "tajne", "zle")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    QCOMPARE(driver->acted, 2);
    QVERIFY(dialogs->Said("Dodano nowego użytkownika, nastąpi logowanie"));
    QCOMPARE(f.windowTitle(), QString("Varnel kasjer"));
    QCOMPARE(f.lbUser->text(), QString("Administrator: Jan Kowalski"));
    QCOMPARE(f.sblbAppVer->text(), QString("v. 1.0.0.0"));
    QVERIFY(f.actGetReportFromText->isVisible());
    QCOMPARE(f.mnuSettings->actions().last(), f.actIntegrationConfig);
    QCOMPARE(f.FReportList->columnCount(), 10);
    QCOMPARE(f.FReportList->headerData(3, Qt::Horizontal).toString(), QString("Data i godzina"));
    QCOMPARE(terminated, 0);
  }

  void cancellingTheLoginEndsTheStart() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Make();
    QVERIFY(!f.Start());  // the driver cancels the login window
    QCOMPARE(terminated, 1);
    QVERIFY(f.Core().ForceClose());
    QVERIFY(f.close());  // no question asked
    QVERIFY(dialogs->messages.empty());
  }

  void commandsCarryTheirCaptionsAndKeys() {
    TfrrMain& f = Make();
    struct {
      QAction* a;
      const char* caption;
      QKeySequence key;
    } rows[] = {
        {f.acLogout, "Wyloguj", {}},
        {f.acExit, "Zakończ", QKeySequence(Qt::ALT | Qt::Key_X)},
        {f.actGetReport, "Pobierz raport z urządzenia", QKeySequence(Qt::Key_F4)},
        {f.actReportEdit, "Edytuj raport", {}},
        {f.actReportPrint, "Wydruk raportu", QKeySequence(Qt::Key_F6)},
        {f.actSerialSearch, "Szukaj numeru seryjnego…", QKeySequence(Qt::Key_F7)},
        {f.actSuspectList, "Lista numerów zastrzeżonych…", {}},
        {f.actComConnect, "Połączenie z portem COM", {}},
        {f.actUserMgr, "Zarządzanie użytkownikami", {}},
        {f.acAutorunBackgroundMode, "Autostart z działaniem w tle", {}},
        {f.acIntegratedSIDLogin, "Loguj automatycznie użytkownika", {}},
        {f.actCheckUpdates, "Sprawdź aktualizacje...", {}},
        {f.actAbout, "O programie...", QKeySequence(Qt::Key_F1)},
    };
    for (const auto& r : rows) {
      QCOMPARE(r.a->text(), QString(r.caption));
      QCOMPARE(r.a->shortcut(), r.key);
    }
    QStringList menus;
    for (QAction* a : f.menuBar()->actions()) menus << a->text();
    QCOMPARE(menus, (QStringList{"Plik", "Raporty", "Urządzenie", "Ustawienia", "Pomoc", "DEBUG"}));
    QStringList reports;
    for (QAction* a : f.mnuReports->actions()) reports << a->text();
    QCOMPARE(reports, (QStringList{"Pobierz z urządzenia", "Edytuj raport", "Wydruk raportu",
                                   "Szukaj numeru seryjnego…"}));
    QStringList devices;
    QList<int> tags;
    for (QAction* a : f.mnuDevice->actions()) {
      devices << a->text();
      tags << a->data().toInt();
    }
    QCOMPARE(devices.first(), QString("Varnel KX-7"));
    QCOMPARE(devices.last(), QString("Varnel KX-60"));
    QCOMPARE(tags, (QList<int>{6, 3, 7, 4, 5, 9, 8, 1, 2}));
  }

  void reportListReadsLazilyAndSizesItsColumns() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 1000);
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    TReportListModel* m = f.FReportList;
    QCOMPARE(m->rowCount(), TReportListModel::kBatch);
    QCOMPARE(m->CellText(0, 0), QString("1000"));  // newest first
    while (m->canFetchMore({})) m->fetchMore({});
    QCOMPARE(m->rowCount(), 1000);
    QCOMPARE(m->CellText(999, 0), QString("1"));
    QCOMPARE(m->CellText(0, 5), QString("wpłata"));
    QCOMPARE(m->CellText(1, 5), QString("wypłata"));

    f.FormShow();
    for (int width : {1100, 1400}) {
      f.resize(width, 500);
      // "Uwagi" takes what is left beside the narrow "Zastrzeżone".
      QTRY_COMPARE_WITH_TIMEOUT(f.dbgReport->columnWidth(8), f.dbgReport->width() - 745 - 85,
                                5000);
      for (int i = 0; i < 8; ++i) QCOMPARE(f.dbgReport->columnWidth(i), TfrrMain::kColumnWidths[i]);
    }
    // A refresh reads from the start again.
    f.refreshReportGrid();
    QCOMPARE(m->rowCount(), TReportListModel::kBatch);
  }

  void silentStartLocksTheWindowInTheTray() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/dev/ttyS0\ntask=1\nenableBackgroundMode=1\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Make({"/silent"});
    QVERIFY(f.Start());
    QCOMPARE(driver->acted, 0);  // no login window
    f.FormShow();
    QVERIFY(!f.isVisible());
    QCOMPARE(f.pnlClient->currentWidget(), f.pnlLockForm);
    QVERIFY(!f.menuBar()->isVisible());
    QCOMPARE(f.Label1->text(),
             QString("Tryb przesyłania danych w tle jest aktywny, kliknij aby zakończyć."));

    // A click on the lock panel asks for the logout and then logs in.
    driver->scripts = {Login("Jan", "tajne")};
    f.acRestoreForm();
    QTest::mouseClick(f.Label1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.lbUser->text(), QString("Administrator: Jan Testowy"), 10000);
    QVERIFY(dialogs->Said(
        "Nastąpi wylogowanie użytkownika i zatrzymanie powiązanych usług działających w tle. "
        "Czy wylogować?"));
    QCOMPARE(f.pnlClient->currentWidget(), f.dbgReport);
    QVERIFY(f.isVisible());
  }

  void trayMenuHidesAndShows() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QVERIFY(f.FTrayMenu);
    QStringList items;
    for (QAction* a : f.FTrayMenu->actions()) items << (a->isSeparator() ? "-" : a->text());
    QCOMPARE(items, (QStringList{"Pokaż", "Ukryj", "-", "Zakończ"}));
    f.acMinimalizeFormAction->trigger();
    QVERIFY(!f.isVisible());
    f.TrayActivated(QSystemTrayIcon::DoubleClick);
    QVERIFY(f.isVisible());
    f.acMinimalizeForm();
    f.TrayActivated(QSystemTrayIcon::Context);
    QVERIFY(!f.isVisible());
    f.TrayActivated(QSystemTrayIcon::Trigger);
    QVERIFY(f.isVisible());
  }

  void closingAsksAndHidesOrEnds() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.acMinimalizeForm();
    dialogs->answers = {TMsgAnswer::No};
    f.acExit->trigger();  // shows the window first, then asks
    QVERIFY(dialogs->Said(
        "Czy zamknąć program?\r\nWybierz „Nie”, aby pozostawić program uruchomiony i ukryć go "
        "w zasobniku systemowym."));
    QVERIFY(!f.isVisible());
    QCOMPARE(terminated, 0);
    QVERIFY(f.Core().Connection().IsOpen());
    dialogs->answers = {TMsgAnswer::Yes};
    f.acExit->trigger();
    QCOMPARE(terminated, 1);
    QVERIFY(!f.Core().Connection().IsOpen());
  }

  void userManagementRights() {
    Seed({{"Jan", "tajne", kGroupAdministrator}, {"Ewa", "e", kGroupKasjer}});
    // A Kasjer gets the error box and no window.
    {
      driver->scripts = {Login("Ewa", "e")};
      TfrrMain& f = Make();
      QVERIFY(f.Start());
      f.CreateUserManagementWindow();
      f.actUserMgr->trigger();
      QCOMPARE(driver->acted, 1);
      QCOMPARE(dialogs->messages.back().kind, TMsgKind::Error);
      QCOMPARE(dialogs->messages.back().text,
               std::string("Brak uprawnień do zarządzania użytkownikami"));
      form.reset();
    }
    // The administrator opens it and cannot deactivate himself, the last administrator.
    driver->scripts = {Login("Jan", "tajne"), [](QWidget* w) {
                         auto* u = qobject_cast<TfrmUsrMgmt*>(w);
                         QVERIFY(u);
                         for (int r = 0; r < u->FDQueryUsers->rowCount(); ++r)
                           if (u->FDQueryUsers->item(r, 2)->text() == "Jan")
                             u->dbgUsers->selectRow(r);
                         u->btDeleteUserClick();
                         u->reject();
                       }};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.CreateUserManagementWindow();
    f.actUserMgr->trigger();
    QCOMPARE(driver->acted, 3);
    QCOMPARE(dialogs->messages.back().text, std::string("To konto nie może zostać wyłączone"));
  }

  void serialWindowsRights() {
    Seed({{"Jan", "tajne", kGroupAdministrator}, {"Ewa", "e", kGroupKasjer}});
    {
      driver->scripts = {Login("Ewa", "e"), [](QWidget* w) {
                           QVERIFY(qobject_cast<TfrmSerialSearch*>(w));
                           qobject_cast<QDialog*>(w)->reject();
                         }};
      TfrrMain& f = Make();
      QVERIFY(f.Start());
      QCOMPARE(f.Core().SerialSearchUserFilter(), 2);  // her own reports only
      f.actSuspectList->trigger();
      QCOMPARE(dialogs->messages.back().text,
               std::string("Brak uprawnień do listy numerów zastrzeżonych"));
      f.actSerialSearch->trigger();
      QCOMPARE(driver->acted, 2);
      form.reset();
    }
    driver->scripts = {Login("Jan", "tajne"), [](QWidget* w) {
                         QVERIFY(qobject_cast<TfrmSuspectList*>(w));
                         qobject_cast<QDialog*>(w)->reject();
                       }};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    QCOMPARE(f.Core().SerialSearchUserFilter(), -1);
    f.actSuspectList->trigger();
    QCOMPARE(driver->acted, 4);
  }

  void autorunAndIntegrationSettings() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    const fs::path entry = dir->path() / "xdg" / "autostart" / "VarnelKasjer.desktop";
    QVERIFY(!f.acAutorunBackgroundMode->isChecked());
    f.acAutorunBackgroundMode->trigger();
    QVERIFY(f.acAutorunBackgroundMode->isChecked());
    QVERIFY(fs::exists(entry));
    f.acAutorunBackgroundMode->trigger();
    QVERIFY(!f.acAutorunBackgroundMode->isChecked());
    QVERIFY(!fs::exists(entry));

    // The integration window opens on the configuration; cancelled, nothing is said.
    const int before = driver->acted;
    f.actIntegrationConfig->trigger();
    QCOMPARE(driver->acted, before + 1);
    QVERIFY(!dialogs->Said(
        "Konfiguracja została zapisana. Uruchom program ponownie, aby zastosować zmiany "
        "integracji."));
  }

  void debugAndAboutWindows() {
    TfrrMain& f = Make();
    QVERIFY(!f.findChild<TfrmDebug*>());
    f.LogToWindow("pierwsza\ndruga");
    TfrmDebug* debug = f.DebugForm();
    QCOMPARE(f.DebugForm(), debug);  // created once
    QCOMPARE(debug->windowTitle(), QString("Debug"));
    const QString text = debug->mmLog->toPlainText();
    QVERIFY(text.contains(" >> pierwsza\ndruga"));
    QVERIFY(!debug->isVisible());
    f.actDebugWindow->trigger();
    QVERIFY(debug->isVisible());

    QString product, version;
    driver->scripts = {[&](QWidget* w) {
      auto* about = qobject_cast<TfrmAbout*>(w);
      QVERIFY(about);
      product = about->lbProduct->text();
      version = about->lbVersion->text();
      about->accept();
    }};
    f.actAbout->trigger();
    QCOMPARE(product, QString("Varnel kasjer"));
    QCOMPARE(version, QString("Wersja 1.0.0.0"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::MainFormTest)
#include "main_form_test.moc"
