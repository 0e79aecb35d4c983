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
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

#include "app/ui/about_form.h"
#include "app/ui/debug_form.h"
#include "app/ui/report_list_model.h"
#include "model/calculating.h"
#include "reports/ui/serial_search_form.h"
#include "reports/ui/suspect_list_form.h"
#include "storage/database.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/modal_driver.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait_until.h"
#include "users/dm_users.h"
#include "users/ui/login_form.h"
#include "users/ui/password_form.h"
#include "users/ui/usr_mgmt_form.h"

namespace vk {

namespace fs = std::filesystem;

test::TModalDriver::TScript AddAdmin(QString name, QString surname, QString pswd) {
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

test::TModalDriver::TScript Login(QString user, QString pswd, QString wrong = {}) {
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
  std::unique_ptr<test::TFakeDialogs> dialogs;
  std::unique_ptr<test::TModalDriver> driver;
  std::unique_ptr<TfrrMain> form;
  // Raised by OnTerminate, which here counts the requests to end the program instead of ending it.
  int terminated = 0;

  // Keeps every path inside the temporary directory. The SID is the one Seed() registers its
  // accounts under.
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
  void Seed(const std::vector<test::TTestAccount>& accounts, int reports = 0) {
    TSqlConnection conn;
    test::OpenNewDatabase(conn, dir->path() / "data.dbs");
    TSqlQuery q(conn);
    test::AddAccounts(q, "S-1-22-1-4242", accounts);
    // SQLite would otherwise commit every insert separately, and 1000 reports take 2000 inserts.
    conn.Exec("BEGIN");
    for (int i = 1; i <= reports; ++i) {
      // In a new database the ids run from 1, so report i has amount i * 10 and direction i % 2:
      // report 999 gets 9990 and 1, report 1000 gets 10000 and 0. The list tests rely on this.
      q.ExecSQL(
          "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
          "currency) values (1, '2024-05-06 07:08:09', 'Nominał', 0, ?, ?, 'uwaga', 'PLN')",
          {int64_t{i * 10}, int64_t{i % 2}});
      // The id is read before this insert runs, so it is still that of the report just added.
      q.ExecSQL("insert into report_details (id_report, data) values (?, '{}')",
                {conn.LastInsertRowId()});
    }
    conn.Exec("COMMIT");
  }
  // The new window is constructed before the assignment destroys the old one. A test that starts
  // the program twice therefore resets form first, so that two windows never share the database
  // and dialogs.
  TfrrMain& Make(std::vector<std::string> args = {}) {
    form = std::make_unique<TfrrMain>(*dialogs, Params(std::move(args)));
    form->OnTerminate = [this] { ++terminated; };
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
    terminated = 0;
  }
  void cleanup() {
    form.reset();
    driver.reset();
    dialogs.reset();
    dir.reset();
  }

  // Without Seed() there is no account yet, so the login window appears first to add the
  // administrator and then to log in. That makes two appearances; the wrong password is tried
  // within the second and adds none.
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
    QCOMPARE(f.FReportList->columnCount(), 11);
    QCOMPARE(f.FReportList->headerData(3, Qt::Horizontal).toString(), QString("Data i godzina"));
    QCOMPARE(f.FReportList->headerData(10, Qt::Horizontal).toString(), QString("Stanowisko"));
    QCOMPARE(terminated, 0);
  }

  // No script is queued, so the driver rejects the login window. Start() then returns false and
  // asks once for termination, and ForceClose() lets close() pass without the usual question.
  void cancellingTheLoginEndsTheStart() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    TfrrMain& f = Make();
    QVERIFY(!f.Start());  // the driver cancels the login window
    QCOMPARE(terminated, 1);
    QVERIFY(f.Core().ForceClose());
    QVERIFY(f.close());  // no question asked
    QVERIFY(dialogs->shown.empty());
  }

  // Numbers that take a few seconds to index, in an older database or in the documents stored
  // since the last start: the progress window appears during the start, moves on, and is gone
  // before the login window comes.
  void upgradeProgressIsShownWhileTheNumbersAreIndexed_data() {
    QTest::addColumn<bool>("olderDatabase");
    QTest::newRow("older database") << true;
    QTest::newRow("documents stored since the last start") << false;
  }
  void upgradeProgressIsShownWhileTheNumbersAreIndexed() {
    QFETCH(bool, olderDatabase);
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 20);
    {
      TSqlConnection conn;
      conn.Open(dir->path() / "data.dbs");
      if (olderDatabase) {
        conn.Exec("DROP TABLE report_serials; DROP TABLE report_serials_recent");
      } else {
        // The seeded documents came after the index's mark, as reports stored in the last run.
        TSqlQuery q(conn);
        q.Open("SELECT MAX(id_report) FROM report_serials_mark");
        QCOMPARE(q.AsInteger(0), int64_t{0});
      }
    }
    struct TSeen {
      bool visible;
      int value;
      QString text;
    };
    std::vector<TSeen> seen;
    QPointer<QProgressDialog> progress;
    // The work runs on a thread of its own. Two documents to a batch and a pause after each:
    // ten batches, well over the second after which the window shows. After each batch the work
    // waits until the window thread, still handling its events, has looked at the window.
    const std::thread::id windowThread = std::this_thread::get_id();
    std::atomic<bool> offTheWindowThread{true};
    std::atomic<int> batches{0};
    std::atomic<int> looked{0};
    SetUpgradeBatchForTests(2, [&] {
      if (std::this_thread::get_id() == windowThread) offTheWindowThread = false;
      QTest::qSleep(250);
      const int batch = ++batches;
      test::WaitUntil([&] { return looked.load() >= batch; }, std::chrono::seconds(30));
    });
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
      if (looked.load() >= batches.load()) return;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "dlgUpgradeProgress") progress = qobject_cast<QProgressDialog*>(w);
      }
      if (progress)
        seen.push_back({progress->isVisible(), progress->value(), progress->labelText()});
      looked = batches.load();
    });
    look.start(5);
    bool loginSawProgress = true;
    driver->scripts = {[&](QWidget* w) {
      loginSawProgress = progress && progress->isVisible();
      Login("Jan", "tajne")(w);
    }};
    TfrrMain& f = Make();
    const bool started = f.Start();
    SetUpgradeBatchForTests(0, nullptr);
    look.stop();
    QVERIFY(started);
    QCOMPARE(driver->acted, 1);
    QVERIFY(offTheWindowThread);

    QCOMPARE(seen.size(), size_t{10});
    QVERIFY(!seen.front().visible);  // the first batch comes before a second has passed
    QVERIFY(seen.back().visible);
    QCOMPARE(seen.back().text, QString("Indeksowanie numerów seryjnych…"));
    for (size_t i = 1; i < seen.size(); ++i) QVERIFY(seen[i].value > seen[i - 1].value);
    if (olderDatabase) {
      QVERIFY(seen.back().value > 0 && seen.back().value < 1000);  // the indexes are to come
    } else {
      QCOMPARE(seen.back().value, 1000);  // the documents were all there was
    }
    // Closed and gone.
    QVERIFY(!progress);
    QVERIFY(!loginSawProgress);
    TSqlQuery q(f.Core().Connection());
    q.Open("SELECT COUNT(*) FROM sqlite_master WHERE name = 'report_serials'");
    QCOMPARE(q.AsInteger(0), int64_t{1});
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
        {f.actRefusedTexts, "Odrzucone teksty…", {}},
        {f.actComConnect, "Połączenie z portem COM", {}},
        {f.actUserMgr, "Zarządzanie użytkownikami", {}},
        {f.acAutorunBackgroundMode, "Autostart z działaniem w tle", {}},
        {f.acIntegratedSIDLogin, "Loguj automatycznie użytkownika", {}},
        {f.actCheckUpdates, "Sprawdź aktualizacje...", {}},
        {f.actAbout, "O programie...", QKeySequence(Qt::Key_F1)},
    };
    // The captions as shown; the mnemonic's marker is not part of them.
    auto shown = [](const QAction* a) { return QString(a->text()).remove('&'); };
    for (const auto& r : rows) {
      QCOMPARE(shown(r.a), QString(r.caption));
      QCOMPARE(r.a->shortcut(), r.key);
    }
    QStringList menus;
    for (QAction* a : f.menuBar()->actions()) menus << shown(a);
    QCOMPARE(menus, (QStringList{"Plik", "Raporty", "Urządzenie", "Ustawienia", "Pomoc", "DEBUG"}));
    QStringList reports;
    // The menu entry names F4 after a tab; the key itself is the action's.
    for (QAction* a : f.mnuReports->actions()) reports << shown(a).section('\t', 0, 0);
    QCOMPARE(reports, (QStringList{"Pobierz z urządzenia", "Edytuj raport", "Wydruk raportu",
                                   "Szukaj numeru seryjnego…", "Odrzucone teksty…"}));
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

  void reportListCountsAndReadsOnlyTheRowsShown() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 1000);
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    TReportListModel* m = f.FReportList;
    // The whole length is known at once; only the first page was read.
    QCOMPARE(m->rowCount(), 1000);
    QCOMPARE(m->PagesRead(), 1);
    QCOMPARE(m->CellText(0, 0), QString("1000"));  // newest first
    QCOMPARE(m->CellText(999, 0), QString("1"));
    QCOMPARE(m->PagesRead(), 2);
    // Any position, in any order, from whichever known row is nearer.
    for (int row : {500, 10, 999, 250, 251, 700, 129, 0, 870})
      QCOMPARE(m->CellText(row, 0), QString::number(1000 - row));
    QCOMPARE(m->CellText(0, 5), QString("wpłata"));
    QCOMPARE(m->CellText(1, 5), QString("wypłata"));
    QCOMPARE(m->CellText(1000, 0), QString());

    f.FormShow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Ctrl+End reaches the oldest report at once, Ctrl+Home the newest again.
    f.dbgReport->setFocus();
    f.dbgReport->setCurrentIndex(m->index(0, 0));
    QTest::keyClick(f.dbgReport, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.dbgReport->currentIndex().row(), 999);
    QCOMPARE(m->data(m->index(f.dbgReport->currentIndex().row(), 0)).toString(), QString("1"));
    QTest::keyClick(f.dbgReport, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(f.dbgReport->currentIndex().row(), 0);
    QTest::keyClick(f.dbgReport, Qt::Key_PageDown);
    QVERIFY(f.dbgReport->currentIndex().row() > 5);
    f.dbgReport->verticalScrollBar()->setValue(f.dbgReport->verticalScrollBar()->maximum());
    QVERIFY(f.dbgReport->rowAt(f.dbgReport->viewport()->height() - 2) >= 990);

    // With the desks' fonts every column is in view at both widths. The date, the amount, the
    // operator and the captions after "Uwagi" grow with the font, though: where its letters are
    // much wider (without fonts, as on the offscreen platform under wine, every letter is a box
    // as wide as the font's size) 1100 is too narrow for them, and then "Uwagi" keeps its floor
    // and the list scrolls. The wider window holds them all with either.
    bool allInView = false;
    for (int width : {1100, 1400}) {
      f.resize(width, 500);
      // "Uwagi" takes what the other columns ("Zastrzeżone" and "Stanowisko" after it among
      // them) leave inside the grid: every column is in view, no horizontal scroll bar.
      const auto rest = [&f] {
        int others = 0;
        for (int i = 0; i < f.FReportList->columnCount(); ++i)
          if (i != 8) others += f.dbgReport->columnWidth(i);
        return f.dbgReport->viewport()->width() - others;
      };
      QTRY_COMPARE_WITH_TIMEOUT(f.dbgReport->columnWidth(8),
                                std::max(TfrrMain::kMinRemarkWidth, rest()), 5000);
      if (rest() >= TfrrMain::kMinRemarkWidth) {
        QTRY_VERIFY(!f.dbgReport->horizontalScrollBar()->isVisible());
        allInView = true;
      } else {
        QVERIFY(width < 1400);
        QTRY_VERIFY(f.dbgReport->horizontalScrollBar()->isVisible());
      }
      const QString desk = f.FReportList->headerData(10, Qt::Horizontal).toString();
      QVERIFY(f.dbgReport->columnWidth(10) >
              f.dbgReport->horizontalHeader()->fontMetrics().horizontalAdvance(desk));
      for (int i : {0, 2, 5, 6, 7})
        QCOMPARE(f.dbgReport->columnWidth(i), TfrrMain::kColumnWidths[i]);
    }
    QVERIFY(allInView);
    // Ctrl+End goes to the last report with "Numer" still in view.
    f.dbgReport->setCurrentIndex(m->index(0, 0));
    QTest::keyClick(f.dbgReport, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(f.dbgReport->currentIndex().row(), 999);
    QCOMPARE(f.dbgReport->currentIndex().column(), 0);
    QCOMPARE(f.dbgReport->horizontalScrollBar()->value(), 0);
    // The date and the amount show whole, at least at the design widths.
    const QFontMetrics fm = f.dbgReport->fontMetrics();
    QVERIFY(f.dbgReport->columnWidth(3) >= 130);
    QVERIFY(f.dbgReport->columnWidth(3) > fm.horizontalAdvance(m->CellText(0, 3)));
    QVERIFY(f.dbgReport->columnWidth(1) > fm.horizontalAdvance("999 999,00"));
    // A width the user dragged stays through resizes and refreshes.
    f.dbgReport->horizontalHeader()->resizeSection(4, 222);
    f.resize(1200, 520);
    f.refreshReportGrid();
    QCOMPARE(f.dbgReport->columnWidth(4), 222);
    QCOMPARE(m->PagesRead(), 1);
  }

  // A caption sorts the list by its column (a second time the other way round), the filter
  // narrows it to the rows holding a text in any column, letter case aside; both stay through a
  // refresh, and only the pages shown are read.
  void reportListSortsByAColumnAndFilters() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 1000);
    {
      TSqlConnection conn;
      conn.Open(dir->path() / "data.dbs");
      conn.Exec("UPDATE reports SET note = 'remanent kasy' WHERE id IN (17, 512)");
      conn.Exec("UPDATE reports SET note = 'Zażółć gęślą jaźń' WHERE id = 3");
      conn.Exec("UPDATE reports SET note = 'rabat 50% ŁUCJA' WHERE id = 4");
    }
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    TReportListModel* m = f.FReportList;
    QHeaderView* header = f.dbgReport->horizontalHeader();
    header->setSortIndicator(TReportListModel::kAmountColumn, Qt::AscendingOrder);
    QCOMPARE(m->rowCount(), 1000);
    QCOMPARE(m->CellText(0, 0), QString("1"));  // the smallest amount, 10
    QCOMPARE(m->PagesRead(), 1);
    QCOMPARE(m->CellText(999, 0), QString("1000"));
    header->setSortIndicator(TReportListModel::kAmountColumn, Qt::DescendingOrder);
    QCOMPARE(m->CellText(0, 0), QString("1000"));
    // "Operacja": cash-ins (even ids) before cash-outs when descending by its text, newest first
    // within each.
    header->setSortIndicator(5, Qt::DescendingOrder);
    QCOMPARE(m->CellText(0, 5), QString("wypłata"));
    QCOMPARE(m->CellText(0, 0), QString("999"));

    f.edFilter->setText("REMANENT");
    QTRY_COMPARE(m->rowCount(), 2);
    QCOMPARE(m->CellText(0, 0), QString("17"));  // 17 is a cash-out, sorted first
    f.refreshReportGrid();
    QCOMPARE(m->rowCount(), 2);
    // Polish letters in either case, and "%" or "_" as the characters themselves.
    const struct {
      const char* typed;
      int rows;
    } filters[] = {{"GĘŚLĄ", 1}, {"zażółć", 1}, {"łucja", 1}, {"50%", 1}, {"0_", 0}, {"ś%", 0}};
    for (const auto& c : filters) {
      f.edFilter->setText(QString::fromUtf8(c.typed));
      QTest::keyClick(f.edFilter, Qt::Key_Return);  // applied at once
      QVERIFY2(m->rowCount() == c.rows, c.typed);
    }
    f.edFilter->setText("ZAŻÓŁĆ");
    QTest::keyClick(f.edFilter, Qt::Key_Return);
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(m->CellText(0, 0), QString("3"));
    // Back to the list as it opens: every report, newest first.
    f.edFilter->clear();
    header->setSortIndicator(0, Qt::DescendingOrder);
    QTRY_COMPARE(m->rowCount(), 1000);
    QCOMPARE(m->CellText(0, 0), QString("1000"));
    QVERIFY(!m->HasView());
  }

  void reportListShowsMoneyAndBackgroundReports() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 0);
    {
      TSqlConnection conn;
      conn.Open(dir->path() / "data.dbs");
      // A report stored in background mode has no user.
      conn.Exec(
          "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
          "currency) values (1, '2026-12-20 10:11:12', 'Nominał', 0, 3290.0, 0, '', 'PLN'), "
          "(NULL, '2026-12-20 10:12:13', 'Nominał', 0, 1234567.5, 1, '', 'PLN'), "
          "(1, '2026-12-20 10:13:14', 'Nominał', 0, 0.25, 1, '', 'EUR')");
      // Seed() added no reports here, so each of the three gets exactly one details row.
      conn.Exec("insert into report_details (id_report, data) select id, '{}' from reports");
    }
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    TReportListModel* m = f.FReportList;
    QCOMPARE(m->rowCount(), 3);
    // Newest first: rows 0, 1 and 2 are the third, second and first report inserted, so the one
    // without a user is in the middle.
    const QStringList operators{m->CellText(0, 4), m->CellText(1, 4), m->CellText(2, 4)};
    QCOMPARE(operators, (QStringList{"Jan Testowy", "(tryb w tle)", "Jan Testowy"}));
    // data() gives the text shown, with grouped thousands and a decimal comma, while CellText
    // gives the stored value: 3290.0 is displayed as "3 290,00".
    const auto shown = [m](int row) { return m->data(m->index(row, 1)).toString(); };
    QCOMPARE(shown(0), QString("0,25"));
    QCOMPARE(shown(1), QString("1 234 567,50"));
    QCOMPARE(shown(2), QString("3 290,00"));
    QCOMPARE(m->CellText(2, 1), QString("3290.0"));  // the stored value itself
    QCOMPARE(m->data(m->index(0, 1), Qt::TextAlignmentRole).toInt(),
             int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(m->CellText(1, 3), QString("2026-12-20 10:12:13"));
  }

  void enterAndEditReportOpenTheSelectedReport() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 3);
    {
      TCalculating stored;
      stored.id = 2;
      stored.title.title = "Varnel KX-30";
      stored.direction = kDirectionPayIn;
      TSqlConnection conn;
      conn.Open(dir->path() / "data.dbs");
      TSqlQuery q(conn);
      // Replaces the '{}' from Seed() with a full report, only for the one the test opens.
      q.ExecSQL("update report_details set data = ? where id_report = 2", {ReportToJson(stored)});
    }
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.CreateWindows();
    f.FormShow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QString title;
    auto editorTitle = [&title](QWidget* w) {
      title = w->windowTitle();
      qobject_cast<QDialog*>(w)->reject();
    };
    f.dbgReport->setFocus();
    // Of three reports listed newest first, row 0 is report 3 and row 1 is report 2.
    f.dbgReport->setCurrentIndex(f.FReportList->index(1, 2));  // report 2
    driver->scripts = {editorTitle};
    // The editor is modal, so this returns only after the script has read the title and closed it;
    // the title can be compared at once.
    QTest::keyClick(f.dbgReport, Qt::Key_Return);
    QCOMPARE(title, QString("Edycja raportu"));
    // Cleared so that the second check cannot pass on the title left by the first.
    title.clear();
    driver->scripts = {editorTitle};
    f.actReportEdit->trigger();
    QCOMPARE(title, QString("Edycja raportu"));
  }

  void getReportKeyWorksAfterAMenuWasOpened() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    int triggered = 0;
    connect(f.actGetReport, &QAction::triggered, this, [&triggered] { ++triggered; });
    // One action holds the key; the menu entry only names it.
    int withKey = 0;
    for (QAction* a : f.findChildren<QAction*>())
      if (a->shortcut() == QKeySequence(Qt::Key_F4)) ++withKey;
    QCOMPARE(withKey, 1);
    f.mnuReports->popup(f.mapToGlobal(QPoint(10, 10)));
    QVERIFY(QTest::qWaitForWindowExposed(f.mnuReports));
    f.mnuReports->close();
    QTRY_VERIFY(!f.mnuReports->isVisible());
    f.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_F4);
    QCOMPARE(triggered, 1);
    QCOMPARE(f.mnuReports->actions().first()->text(), QString("&Pobierz z urządzenia\tF4"));
  }

  void statusLabelsAreAsWideAsTheirTexts() {
    Seed({{"Łucja", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Łucja", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    // Set directly, since the seeded account's name is too short to press on the neighbouring
    // labels.
    f.SetUserText("Administrator: Łucja Wiśniewska-Konstantynowicz");
    f.SetDeviceText("Varnel KX-30/KX-31");
    f.resize(1280, 500);
    f.FormShow();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTRY_VERIFY(f.lbUser->width() >= f.lbUser->fontMetrics().horizontalAdvance(f.lbUser->text()));
    QVERIFY(f.lbUser->geometry().right() < f.sblbDevice->geometry().left());
    QVERIFY(f.sblbDevice->width() >= 160);
    QVERIFY(f.sblbNoeStatus->width() >= 120);
    QVERIFY(f.lbUser->toolTip().isEmpty());
    // Too narrow for all: the empty labels give way first, then the text is elided and whole
    // in the tooltip.
    f.resize(560, 500);
    QTRY_VERIFY(f.lbUser->width() < f.lbUser->fontMetrics().horizontalAdvance(f.lbUser->text()));
    QCOMPARE(f.sblbCOM->width(), 0);
    // repaint() paints immediately instead of waiting for the event loop, so the tooltip is read
    // after the label has been drawn at its new width.
    f.lbUser->repaint();
    QCOMPARE(f.lbUser->toolTip(), f.lbUser->text());
  }

  // Every label filled, the unsaved count and the outbox note among them: at the cash desks'
  // screen widths no two labels share a pixel, each lies inside the bar, and the count shows.
  void statusLabelsNeverOverlapAndTheUnsavedCountShows() {
    Seed({{"Łucja", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Łucja", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.SetUserText("Administrator: Łucja Żółkiewska-Konstantynowicz");
    f.SetDeviceText("Varnel KX-30/KX-31");
    f.SetStatusText("Połączono");
    f.SetNoeStatusText("NOEServer: OK");
    f.SetDefBankStatusText("defBank: BŁĄD");
    f.SetUnsavedReports(1);
    f.SetOutboxNote("Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna");
    f.SetRefusedTexts(12);
    const QList<QLabel*> labels{f.lbUser,        f.sblbDevice,  f.sblbStatus,
                                f.sblbNoeStatus, f.sblbUnsaved, f.sblbOutbox,
                                f.sblbRefused,   f.sblbAppVer,  f.sblbdefBank};
    for (int width : {1366, 1280, 1024}) {
      f.resize(width, 700);
      QTRY_COMPARE(f.statusBar()->width(), width);
      QTRY_VERIFY(f.sblbUnsaved->width() >=
                  f.sblbUnsaved->fontMetrics().horizontalAdvance(f.sblbUnsaved->text()));
      QVERIFY(f.sblbUnsaved->isVisible());
      for (int i = 0; i < labels.size(); ++i) {
        const QRect a = labels[i]->geometry();
        QVERIFY2(a.left() >= 0 && a.right() < f.statusBar()->width(),
                 qPrintable(labels[i]->objectName()));
        for (int j = i + 1; j < labels.size(); ++j)
          QVERIFY2(!a.intersects(labels[j]->geometry()),
                   qPrintable(labels[i]->objectName() + " / " + labels[j]->objectName()));
      }
    }
    // Without the outbox note (the database is there) the user and the device are whole at the
    // desk's width whenever the bar can hold every text (as with the desks' fonts). A font with
    // much wider letters (without fonts, under wine, every letter is a box as wide as the font's
    // size) needs more than the bar has; then the user's text is cut, whole in the tooltip.
    f.SetOutboxNote("");
    f.resize(1366, 700);
    QTRY_COMPARE(f.statusBar()->width(), 1366);
    // What the bar's layout takes: a padding of 4 on each side of a text, a gap of 8 after each
    // label and the size grip's 20.
    int needed = 20;
    for (QLabel* l : labels)
      if (!l->isHidden() && !l->text().isEmpty())
        needed += l->fontMetrics().horizontalAdvance(l->text()) + 2 * 4 + 8;
    if (needed <= f.statusBar()->width()) {
      QTRY_VERIFY(f.lbUser->width() >= f.lbUser->fontMetrics().horizontalAdvance(f.lbUser->text()));
      QVERIFY(f.sblbDevice->width() >=
              f.sblbDevice->fontMetrics().horizontalAdvance(f.sblbDevice->text()));
    } else {
      QTRY_VERIFY(f.lbUser->width() > 0);
      f.lbUser->repaint();
      QCOMPARE(f.lbUser->toolTip(), f.lbUser->text());
    }
    // The defBank error carries its reason as the tooltip.
    f.sblbdefBank->repaint();
    QVERIFY(f.sblbdefBank->toolTip().contains("Konfiguracja integracji"));
    QVERIFY(f.sblbRefused->isVisible());
    QCOMPARE(f.sblbRefused->text(), QString("Odrzucone teksty: 12"));
    // Gone again: the counts' room goes back to the others.
    f.SetUnsavedReports(0);
    QTRY_VERIFY(!f.sblbUnsaved->isVisible());
    f.SetRefusedTexts(0);
    QTRY_VERIFY(!f.sblbRefused->isVisible());
  }

  // Alt and the underlined letter open each menu; F10 opens the first.
  void menusOpenByTheirMnemonics() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      QMenu* menu;
    } cases[] = {
        {Qt::Key_P, Qt::AltModifier, f.mnuFile},   {Qt::Key_R, Qt::AltModifier, f.mnuReports},
        {Qt::Key_U, Qt::AltModifier, f.mnuDevice}, {Qt::Key_T, Qt::AltModifier, f.mnuSettings},
        {Qt::Key_O, Qt::AltModifier, f.mnuHelp},   {Qt::Key_F10, Qt::NoModifier, f.mnuFile},
    };
    for (const auto& c : cases) {
      QTest::keyClick(&f, c.key, c.modifiers);
      QTRY_VERIFY2(c.menu->isVisible(), qPrintable(c.menu->title()));
      QTest::keyClick(c.menu, Qt::Key_Escape);
      QTRY_VERIFY(!c.menu->isVisible());
      // Escape leaves the menu bar holding the keyboard; a second gives it back to the list.
      if (f.menuBar()->activeAction()) QTest::keyClick(f.menuBar(), Qt::Key_Escape);
      f.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&f));
    }
    // Inside a menu the entries have their letters too: Alt+P, then W logs out (asked first).
    dialogs->questionAnswer = TMsgAnswer::No;
    QTest::keyClick(&f, Qt::Key_P, Qt::AltModifier);
    QTRY_VERIFY(f.mnuFile->isVisible());
    QTest::keyClick(f.mnuFile, Qt::Key_W);
    QTRY_VERIFY(dialogs->Said(
        "Nastąpi wylogowanie użytkownika i zatrzymanie powiązanych usług działających w tle. "
        "Czy wylogować?"));
  }

  // The window comes back at the size it was left at, kept in the configuration file.
  void theWindowSizeIsKeptBetweenRuns() {
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    {
      TfrrMain& f = Make();
      QVERIFY(f.Start());
      f.FormShow();
      QVERIFY(QTest::qWaitForWindowExposed(&f));
      f.resize(712, 433);
      QTRY_COMPARE(f.size(), QSize(712, 433));
      f.acMinimalizeForm();
      form.reset();
    }
    QVERIFY(test::ReadFileBytes(dir->path() / "tallomat3.ini").find("main=712,433,0") !=
            std::string::npos);
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QCOMPARE(f.size(), QSize(712, 433));
  }

  void secondStartWhileLoggedOutBringsTheLoginWindowForward() {
    Seed({{"Jan", "tajne", kGroupAdministrator}}, 5);
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.FormShow();
    QVERIFY(f.isVisible());
    // The starting values are the opposite of what is expected, so the checks fail if the script
    // never runs.
    bool mainShown = true, loginShown = false;
    int rowsBehind = -1;
    QString userBehind = "?";
    // Runs while the logout below is still blocked in the login window. It only records what it
    // sees, because a failed check here would leave the script without logging in, and the test
    // would not stop.
    driver->scripts = {[&](QWidget* w) {
      f.ShowRequested();  // what a second start asks for
      mainShown = f.isVisible();
      loginShown = w->isVisible();
      rowsBehind = f.FReportList->rowCount();
      userBehind = f.lbUser->text();
      Login("Jan", "tajne")(w);
    }};
    f.acLogout->trigger();
    QVERIFY(!mainShown);
    QVERIFY(loginShown);
    // While nobody is logged in, the hidden window keeps neither the reports nor the user's name.
    QCOMPARE(rowsBehind, 0);
    QCOMPARE(userBehind, QString());
    // Logged in again: the window and its list are back, and a second start shows it.
    QVERIFY(f.isVisible());
    QCOMPARE(f.FReportList->rowCount(), 5);
    f.acMinimalizeForm();
    f.ShowRequested();
    QVERIFY(f.isVisible());
  }

  void programSettingsAreForAdministrators() {
    Seed({{"Jan", "tajne", kGroupAdministrator}, {"Ewa", "e", kGroupKasjer}});
    {
      driver->scripts = {Login("Ewa", "e")};
      TfrrMain& f = Make();
      QVERIFY(f.Start());
      QCOMPARE(f.mnuSettings->actions().contains(f.actSettings), true);
      QCOMPARE(f.actSettings->text(), QString("&Ustawienia programu…"));
      f.actSettings->trigger();
      QCOMPARE(driver->acted, 1);
      QCOMPARE(dialogs->shown.back().text,
               std::string("Brak uprawnień do zmiany ustawień programu"));
      form.reset();
    }
    QString shown;
    driver->scripts = {Login("Jan", "tajne"), [&shown](QWidget* w) {
                         shown = w->objectName();
                         qobject_cast<QDialog*>(w)->reject();
                       }};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.actSettings->trigger();
    QCOMPARE(shown, QString("frmSettings"));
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

    // A click on the lock panel says that reception goes on and then logs in.
    driver->scripts = {Login("Jan", "tajne")};
    f.acRestoreForm();
    QTest::mouseClick(f.Label1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.lbUser->text(), QString("Administrator: Jan Testowy"), 10000);
    QVERIFY(dialogs->Said(kMsgLockedWindowLogin));
    QCOMPARE(f.pnlClient->currentWidget(), f.dbgReport);
    QVERIFY(f.isVisible());
  }

  // A database that cannot take reports at the start: the status bar says so for as long as it
  // lasts, the tray once, and once more when it can again.
  void aDatabaseThatCannotTakeReportsIsToldUntilItCan() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/dev/ttyS0\ntask=1\nenableBackgroundMode=1\n");
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    auto readOnly = std::make_shared<std::atomic<bool>>(true);
    TAppStartParams p = Params({"/silent"});
    p.databaseReadOnly = [readOnly] { return readOnly->load(); };
    p.databaseRetry = {std::chrono::milliseconds(1), std::chrono::milliseconds(20)};
    form = std::make_unique<TfrrMain>(*dialogs, p);
    TfrrMain& f = *form;
    QVERIFY(f.Start());
    const QString note = "Baza danych nie pozwala na zapis – raporty są zachowywane lokalnie";
    QCOMPARE(f.sblbOutbox->text(), note);
    QVERIFY(!f.sblbOutbox->isHidden());
    // The notices about the database, in order (the line's own may come between them).
    auto told = [&f] { return f.TrayMessages().filter(QRegularExpression("^Baza danych")); };
    QCOMPARE(told().size(), 1);
    QVERIFY(told()[0].startsWith("Baza danych nie pozwala na zapis."));
    readOnly->store(false);
    QTRY_VERIFY_WITH_TIMEOUT(f.sblbOutbox->isHidden(), 20000);
    QCOMPARE(told().size(), 2);
    QVERIFY(told()[1].startsWith("Baza danych jest znów dostępna."));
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
    // A context click belongs to the tray menu and must leave the window hidden; a single or
    // double click shows it.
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
    // Hidden first, so that acExit has to bring the window back before it asks.
    f.acMinimalizeForm();
    dialogs->answers = {TMsgAnswer::No};
    f.acExit->trigger();  // shows the window first, then asks
    QVERIFY(dialogs->Said(
        "Czy zamknąć program?\r\nWybierz „Nie”, aby pozostawić program uruchomiony i ukryć go "
        "w zasobniku systemowym."));
    // "No" only hides the window: the database stays open and no termination is requested. "Yes"
    // below closes the database and requests it once.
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
      QCOMPARE(dialogs->shown.back().kind, TMsgKind::Error);
      QCOMPARE(dialogs->shown.back().text,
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
    QCOMPARE(dialogs->shown.back().text,
             std::string("To konto nie może zostać wyłączone: jest to ostatnie aktywne konto "
                         "administratora."));
  }

  // What a command does now: the class of the window it opened, the text of the box it showed,
  // or "-" for nothing at all.
  QString Outcome(QAction* action) {
    const size_t boxes = dialogs->shown.size();
    QString opened;
    driver->scripts = {[&opened](QWidget* w) {
      opened = w->metaObject()->className();
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    }};
    action->trigger();
    driver->scripts.clear();
    if (!opened.isEmpty()) return opened;
    if (dialogs->shown.size() > boxes) return QString::fromStdString(dialogs->shown.back().text);
    return "-";
  }

  void rightsFollowTheGroupAndTheLockedWindow() {
    test::WriteFileBytes(dir->path() / "tallomat3.ini",
                         "[GENERAL]\ndevice=1\nport=/dev/ttyS0\ntask=1\nenableBackgroundMode=1\n");
    Seed({{"Jan", "tajne", kGroupAdministrator},
          {"Ola", "o", kGroupSkarbnik},
          {"Ewa", "e", kGroupKasjer}});
    dialogs->createPassword = [] { return std::make_unique<TfrmPassword>(); };
    const QString users = "Brak uprawnień do zarządzania użytkownikami";
    const QString suspects = "Brak uprawnień do listy numerów zastrzeżonych";
    const QString settings = "Brak uprawnień do zmiany ustawień programu";
    const QString integration = "Brak uprawnień do konfiguracji integracji";
    struct Row {
      const char* action;
      // Administrator, Skarbnik, Kasjer, nobody logged in (the locked window).
      QString outcome[4];
    };
    const Row rows[] = {
        {"actUserMgr", {"vk::TfrmUsrMgmt", "vk::TfrmUsrMgmt", users, "-"}},
        {"actSuspectList", {"vk::TfrmSuspectList", "vk::TfrmSuspectList", suspects, "-"}},
        {"actRefusedTexts",
         {"vk::TfrmRefusedTexts", "vk::TfrmRefusedTexts", "vk::TfrmRefusedTexts", "-"}},
        {"actSettings", {"vk::TfrmSettings", settings, settings, "-"}},
        {"actIntegrationConfig", {"vk::TfrmIntegrationConfig", integration, integration, "-"}},
        {"actReportPrint", {"vk::TfrmReport", "vk::TfrmReport", "vk::TfrmReport", "-"}},
        {"actSerialSearch",
         {"vk::TfrmSerialSearch", "vk::TfrmSerialSearch", "vk::TfrmSerialSearch", "-"}},
        {"actChangePassword", {"vk::TfrmPassword", "vk::TfrmPassword", "vk::TfrmPassword", "-"}},
    };
    const std::pair<QString, QString> logins[] = {{"Jan", "tajne"}, {"Ola", "o"}, {"Ewa", "e"}};
    for (int column = 0; column < 4; ++column) {
      if (column < 3) {
        driver->scripts = {Login(logins[column].first, logins[column].second)};
        Make();
      } else {
        Make({"/silent"});
      }
      TfrrMain& f = *form;
      QVERIFY(f.Start());
      f.CreateWindows();
      f.FormShow();
      for (const Row& row : rows) {
        auto* action = f.findChild<QAction*>(row.action);
        QVERIFY2(action, row.action);
        QCOMPARE(action->isEnabled(), column < 3);
        const QString outcome = Outcome(action);
        if (outcome != row.outcome[column])
          QFAIL(
              qPrintable(QString("%1 in column %2: %3").arg(row.action).arg(column).arg(outcome)));
      }
      // The locked window keeps the way out, and nothing that reads what is stored.
      for (const char* name : {"actGetReport", "actGetReportFromText", "actReportEdit",
                               "actDebugWindow", "acIntegratedSIDLogin", "actCheckUpdates"})
        QCOMPARE(f.findChild<QAction*>(name)->isEnabled(), column < 3);
      QVERIFY(f.acLogout->isEnabled());
      QVERIFY(f.actAbout->isEnabled());
      QCOMPARE(f.dbgReport->isEnabled(), column < 3);
      form.reset();
    }
  }

  void aUserChangesHisOwnPassword() {
    Seed({{"Jan", "tajne", kGroupAdministrator}, {"Ewa", "e", kGroupKasjer}});
    dialogs->createPassword = [] { return std::make_unique<TfrmPassword>(); };
    QString refusal;
    driver->scripts = {Login("Ewa", "e"), [&refusal](QWidget* w) {
                         auto* f = qobject_cast<TfrmPassword*>(w);
                         QVERIFY(f);
                         QCOMPARE(f->lbAccount->text(), QString("Ewa Testowy"));
                         f->edOldPassword->setText("E");
                         f->edNewPassword->setText("nowe");
                         f->edConfirm->setText("nowe");
                         f->SaveClick();
                         refusal = f->lbInfo->text();
                         f->edOldPassword->setText("e");
                         f->SaveClick();
                       }};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    f.actChangePassword->trigger();
    QCOMPARE(refusal, QString("Obecne hasło jest nieprawidłowe"));
    QCOMPARE(dialogs->shown.back().text, std::string("Hasło zostało zmienione"));
    // The next login takes the new password only.
    driver->scripts = {Login("Ewa", "nowe", "e")};
    f.acLogout->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(f.lbUser->text(), QString("Kasjer: Ewa Testowy"), 10000);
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
      // Ewa is the second account seeded, so her id is 2. The administrator's -1 further down
      // means no restriction to one user.
      QCOMPARE(f.Core().SerialSearchUserFilter(), 2);  // her own reports only
      f.actSuspectList->trigger();
      QCOMPARE(dialogs->shown.back().text,
               std::string("Brak uprawnień do listy numerów zastrzeżonych"));
      f.actSerialSearch->trigger();
      // Her login and the search window; the refused suspect list added only a message box. The
      // administrator's login and list bring the count to 4 below.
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
#ifdef _WIN32
    // The user's Run value (the test's wine prefix is its own).
    auto registered = [] {
      return QSettings(R"(HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run)",
                       QSettings::NativeFormat)
          .contains("VarnelKasjer");
    };
#else
    const fs::path entry = dir->path() / "xdg" / "autostart" / "VarnelKasjer.desktop";
    auto registered = [&] { return fs::exists(entry); };
#endif
    QVERIFY(!f.acAutorunBackgroundMode->isChecked());
    f.acAutorunBackgroundMode->trigger();
    QVERIFY(f.acAutorunBackgroundMode->isChecked());
    QVERIFY(registered());
    // Without a device, background mode cannot work: said at once, not at the next logon.
    QVERIFY(dialogs->Said(kAutorunWithoutBackgroundMode));
    const size_t shown = dialogs->shown.size();
    f.acAutorunBackgroundMode->trigger();
    QVERIFY(!f.acAutorunBackgroundMode->isChecked());
    QVERIFY(!registered());
    QCOMPARE(dialogs->shown.size(), shown);  // turning it off says nothing

    // The integration window opens on the configuration; cancelled, nothing is said.
    const int before = driver->acted;
    f.actIntegrationConfig->trigger();
    QCOMPARE(driver->acted, before + 1);
    QVERIFY(!dialogs->Said(
        "Konfiguracja została zapisana. Uruchom program ponownie, aby zastosować zmiany "
        "integracji."));
  }

  void debugAndAboutWindows() {
    // The debug window shows received texts: it opens for a logged-in user only.
    Seed({{"Jan", "tajne", kGroupAdministrator}});
    driver->scripts = {Login("Jan", "tajne")};
    TfrrMain& f = Make();
    QVERIFY(f.Start());
    QVERIFY(!f.findChild<TfrmDebug*>());
    f.LogToWindow("pierwsza\ndruga");
    TfrmDebug* debug = f.DebugForm();
    QCOMPARE(f.DebugForm(), debug);  // created once
    QCOMPARE(debug->windowTitle(), QString("Dziennik"));
    const QString text = debug->mmLog->toPlainText();
    QVERIFY(text.contains(" >> pierwsza\ndruga"));
    QVERIFY(!debug->isVisible());
    f.actDebugWindow->trigger();
    QVERIFY(debug->isVisible());
    // The list takes the whole window, with no empty strip below it.
    QTRY_COMPARE(debug->mmLog->geometry(), debug->rect());

    // The window keeps the newest texts only: a stream of large ones stays within its bound,
    // and what it keeps are whole entries, the last one complete.
    std::string big;
    while (big.size() < 600 * 1024) big.append(99, 'x').append("\n");
    for (int i = 0; i < 5; ++i) f.LogToWindow(std::to_string(i) + big);
    f.LogToWindow("ostatni\n\n\nwpis");
    const QString kept = debug->mmLog->toPlainText();
    QVERIFY(kept.size() <= TfrmDebug::kMaxCharacters);
    QVERIFY(!kept.contains(" >> pierwsza"));
    QVERIFY(kept.endsWith(" >> ostatni\n\n\nwpis"));
    QVERIFY(kept.contains(" >> 4x"));
    QVERIFY2(kept.indexOf(" >> ") < 20, "the oldest kept entry starts the text");
    const std::string lines(TfrmDebug::kMaxLines + 10, '\n');
    f.LogToWindow(lines);
    f.LogToWindow("po");
    QVERIFY(debug->mmLog->document()->blockCount() <= TfrmDebug::kMaxLines);
    QVERIFY(debug->mmLog->toPlainText().endsWith(" >> po"));
    QVERIFY2(debug->mmLog->toPlainText().indexOf(" >> ") < 20, "a whole entry still starts it");
    // Nothing appended or trimmed is kept a second time for undoing.
    QCOMPARE(debug->mmLog->document()->availableUndoSteps(), 0);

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

// Supplies main() with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is defined in a source file and not in a header.
QTEST_MAIN(vk::MainFormTest)
#include "main_form_test.moc"
