// The suspect list window on a real database: adding by hand, importing a file with a bad line,
// and removing after the question.
#include "reports/ui/suspect_list_form.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_ui.h"
#include "reports/ui/run_with_progress.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"
#include "storage/suspect_retro_check.h"
#include "support/fake_dialogs.h"
#include "support/log_capture.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait_until.h"

namespace vk {

namespace {

namespace fs = std::filesystem;

}  // namespace

// Drives the window through its widgets and public methods, then checks the result in its tables,
// the list behind it, the recorded dialogs and the log. Qt Test runs every test on one instance of
// this class, so init builds a new folder, database, list and window before each test and cleanup
// takes them down after it. User 1, Jan Kos, is the operator whom the window records.
class SuspectListFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<TSqlConnection> conn_;
  std::unique_ptr<TSqlQuery> query_;
  std::unique_ptr<TSuspectList> list_;
  // Held by value, so it outlives each test; init has to clear the shown boxes and restore the Yes
  // answer, or one test's dialogs would count in the next.
  test::TFakeDialogs dialogs_;
  std::unique_ptr<TfrmSuspectList> form_;

  // The texts of one list column from top to bottom, empty for an empty table. Each cell must hold
  // an item, as item() gives null for an unset one.
  QStringList Column(int col) {
    QStringList out;
    for (int row = 0; row < form_->gdList->rowCount(); ++row)
      out << form_->gdList->item(row, col)->text();
    return out;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    conn_ = std::make_unique<TSqlConnection>();
    test::OpenNewDatabase(*conn_, dir_->path() / kDatabaseFileName);
    TSqlQuery q(*conn_);
    test::AddUserRow(*conn_, 1, "Jan", "Kos");
    list_ = std::make_unique<TSuspectList>(*conn_);
    query_ = std::make_unique<TSqlQuery>(*conn_);
    dialogs_.shown.clear();
    dialogs_.questionAnswer = TMsgAnswer::Yes;
    form_ = std::make_unique<TfrmSuspectList>(dialogs_);
    // The window gets a bare pointer while list_ keeps ownership. The callback supplies user id 1,
    // the row added above, which is why "Jan Kos" is expected as the operator.
    form_->Attach(list_.get(), [] { return 1; });
  }
  void cleanup() {
    // Users go before what they use: the window points at the list, the list and query were built
    // on the connection, and the database file lies in the folder.
    form_.reset();
    list_.reset();
    query_.reset();
    conn_.reset();
    dir_.reset();
  }

  void addingByHandShowsWhoAndWhen() {
    form_->show();
    // Typed in lower case on purpose: the list is expected to show AB1234567.
    QTest::keyClicks(form_->edSerial, "ab1234567");
    QTest::keyClicks(form_->edCurrency, "PLN");
    QTest::keyClicks(form_->edNote, "napad");
    QTest::keyClick(form_->edSerial, Qt::Key_Return);
    QCOMPARE(Column(0), (QStringList{"AB1234567"}));
    QCOMPARE(Column(3), (QStringList{"napad"}));
    QCOMPARE(Column(5), (QStringList{"Jan Kos"}));
    // The text depends on the moment of adding, so only its length is checked.
    QCOMPARE(Column(4).at(0).size(), 19);
    QVERIFY(form_->edSerial->text().isEmpty());
    QCOMPARE(form_->lbCount->text(), QString("Numerów na liście: 1"));

    // The same number again, and a bad one: refused with a message, nothing added.
    for (const char* serial : {"AB1234567", "AB-1"}) {
      form_->edSerial->setText(serial);
      QVERIFY(!form_->AddEntry());
    }
    QCOMPARE(dialogs_.shown.size(), size_t{2});
    QCOMPARE(list_->Count(), int64_t{1});
  }

  void importTellsTheBadLinesAndRemoveAsksFirst() {
    const auto file = dir_->path() / "lista.csv";
    test::WriteFileBytes(
        file, "\xEF\xBB\xBFnumer;waluta\r\nAB1234567;PLN\r\nZ!;PLN\r\nCD7654321;EUR\r\n");
    form_->SetChooseFile([&] { return std::optional<std::filesystem::path>(file); });
    QVERIFY(form_->ImportFile());
    QCOMPARE(Column(0), (QStringList{"AB1234567", "CD7654321"}));
    QCOMPARE(dialogs_.shown.size(), size_t{1});
    QVERIFY(dialogs_.Texts()[0].find("Dodano numerów: 2.") != std::string::npos);
    QVERIFY(dialogs_.Texts()[0].find("wiersz 3:") != std::string::npos);

    form_->gdList->selectRow(0);
    dialogs_.questionAnswer = TMsgAnswer::No;
    QVERIFY(!form_->RemoveSelected());
    QCOMPARE(list_->Count(), int64_t{2});
    dialogs_.questionAnswer = TMsgAnswer::Yes;
    // Selected again so that the removal does not depend on the selection surviving the refused
    // question.
    form_->gdList->selectRow(0);
    QVERIFY(form_->RemoveSelected());
    QCOMPARE(Column(0), (QStringList{"CD7654321"}));

    // An empty optional stands for a file choice that was cancelled.
    form_->SetChooseFile([] { return std::nullopt; });
    QVERIFY(!form_->ImportFile());
  }

  // After an import the reports stored before it are checked: each finding is listed with its
  // report, date, operator and desk, told in the box and written to the log.
  void anImportChecksTheStoredReports() {
    TReportStore store(*query_);
    // Set before storing, since the finding must name this desk.
    store.SetWorkstation("KASA-2");
    TCalculating report;
    report.data.mode = "Mix";
    report.data.currency = "PLN";
    report.data.items = {test::DenomItem("100", "1", "0")};
    report.serialNo = {{"AB1234567", "100", "PLN"}};
    store.StoreReport(&report, nullptr, 1, "test");
    // The check runs on a thread of its own, through a connection of its own, while its
    // progress window is shown over this one and the window thread keeps handling events.
    const std::thread::id windowThread = std::this_thread::get_id();
    // Starts as the window thread, so the later comparison fails if the check never ran or ran on
    // that thread.
    std::thread::id checkThread = windowThread;
    std::atomic<bool> progressSeen{false};
    std::vector<std::pair<int64_t, int64_t>> reports;
    const fs::path database = dir_->path() / kDatabaseFileName;
    form_->SetRetroCheck([&](const TRetroCheckProgress& progress) {
      checkThread = std::this_thread::get_id();
      TSqlConnection own;
      own.Open(database);
      // Each step is both recorded for the test and passed on to the window, whose progress bar
      // the poll below watches.
      auto found = CheckStoredReports(own, [&](int64_t done, int64_t total) {
        reports.emplace_back(done, total);
        progress(done, total);
      });
      // Until the window thread has shown the progress: it is not held up meanwhile.
      test::WaitUntil([&] { return progressSeen.load(); }, std::chrono::seconds(30));
      return found;
    });
    QTimer poll;
    // Becomes null when the dialog is destroyed, so the later check proves it was deleted, not
    // just hidden.
    QPointer<QProgressDialog> shown;
    connect(&poll, &QTimer::timeout, [&] {
      auto* w = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (w && w->objectName() == kWorkProgressName && w->isVisible() && w->value() == 1000) {
        shown = w;
        progressSeen = true;
      }
    });
    // Must start before ImportFile, which returns only after the check; the timer fires from the
    // events handled during that call.
    poll.start(5);
    const auto file = dir_->path() / "lista.txt";
    test::WriteFileBytes(file, "AB1234567\r\nCD7654321\r\n");
    form_->SetChooseFile([&] { return std::optional<std::filesystem::path>(file); });
    test::TLogCapture log;
    QVERIFY(form_->ImportFile());
    poll.stop();
    QVERIFY(progressSeen);
    QVERIFY(!shown);  // gone with the check
    QVERIFY(checkThread != windowThread);
    QVERIFY(!reports.empty());
    QCOMPARE(reports.back().first, reports.back().second);
    // This test never shows the form, so isVisible would be false for its children; isHidden tells
    // only whether the table itself is hidden.
    QVERIFY(!form_->gdMatches->isHidden());
    QCOMPARE(form_->gdMatches->rowCount(), 1);
    QStringList row;
    for (int col = 0; col < 5; ++col) row << form_->gdMatches->item(0, col)->text();
    // The first two columns, report number and date, vary by run: the number is compared with
    // report.id, the date is reused in the expected log line.
    QCOMPARE(row.mid(2), (QStringList{"Jan Kos", "KASA-2", "AB1234567"}));
    QCOMPARE(row[0], QString::number(report.id));
    QVERIFY(dialogs_.Texts().back().find("Numery z listy w zapisanych raportach: 1.") !=
            std::string::npos);
    QVERIFY(log.Has(llWarning, "TfrmSuspectList.CheckStoredReports - stored report " +
                                   std::to_string(report.id) + " of " + row[1].toStdString() +
                                   " (Jan Kos, KASA-2) holds the suspect note AB1234567"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::SuspectListFormTest)
#include "suspect_list_form_test.moc"
