// The serial-number search window on a real database: what it finds with its fields, the note
// for patterns that read every number, opening a hit, and the CSV export.
#include "reports/ui/serial_search_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/app_ui.h"
#include "base/codepage.h"
#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {

namespace {}  // namespace

// Each test searches a new database holding two reports: number 1 in PLN by Jan and number 2 in
// EUR by Ewa, which share the serial number AB1234567. The window gets the connection and two
// callbacks, one that says whose reports may be found and one that receives the report to open.
class SerialSearchFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<TSqlConnection> conn_;
  test::TFakeDialogs dialogs_;
  std::unique_ptr<TfrmSerialSearch> form_;
  // Returned to the window by a callback, so a test can change it after Attach(). -1 means no
  // limit, and a user's id limits the hits to that user's reports.
  int32_t onlyUser_ = -1;
  std::vector<int32_t> opened_;

  // Stores a report through the real store at a fixed time, since the tests compare the order and
  // the dates of the hits. The caller's serial numbers are moved into the report.
  void Store(TSqlQuery& q, int32_t user, const char* when, const char* currency,
             std::vector<TCalculatingSerialNo> serials) {
    TReportStore store(q);
    store.SetClock([when] { return std::string(when); });
    TCalculating r;
    r.data.mode = "Mix";
    r.data.currency = currency;
    r.data.items = {{{"1", "0", "100"}, "100"}};
    r.header.machineId = "30-0045";
    r.serialNo = std::move(serials);
    store.StoreReport(&r, nullptr, user, "test");
  }
  // Reads one column from top to bottom, so the comparisons also check the order of the hits.
  // Every row must have an item in that column, because item() gives null for an empty cell.
  QStringList Column(int col) {
    QStringList out;
    for (int row = 0; row < form_->gdResults->rowCount(); ++row)
      out << form_->gdResults->item(row, col)->text();
    return out;
  }

 private slots:
  // The number given to AddUserRow() is not the user's id: Ewa is added with 3, yet the report
  // stored for user 2 must show her name.
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    conn_ = std::make_unique<TSqlConnection>();
    test::OpenNewDatabase(*conn_, dir_->path() / kDatabaseFileName);
    TSqlQuery q(*conn_);
    test::AddUserRow(*conn_, 1, "Jan", "Kos");
    test::AddUserRow(*conn_, 3, "Ewa", "Łąka");
    Store(q, 1, "2026-02-01 09:00:00", "PLN", {{"AB1234567", "100", "PLN"}});
    Store(q, 2, "2026-03-01 10:00:00", "EUR",
          {{"AB1234567", "20", "EUR"}, {"AB7777777", "50", "EUR"}});
    // The dialogs live as long as the test object, so the boxes of the previous test are removed
    // by hand.
    dialogs_.shown.clear();
    opened_.clear();
    onlyUser_ = -1;
    form_ = std::make_unique<TfrmSerialSearch>(dialogs_);
    form_->Attach(
        conn_.get(), [this] { return onlyUser_; }, [this](int32_t id) { opened_.push_back(id); });
  }
  // The window goes first because it works on the connection, and the connection is closed before
  // the folder with its database is deleted.
  void cleanup() {
    form_.reset();
    conn_.reset();
    dir_.reset();
  }

  // Typed in small letters, the pattern still finds the number. The newer report comes first, so
  // the ids read 2, 1.
  void findsWithItsFields() {
    form_->show();
    QTest::keyClicks(form_->edPattern, "ab1234567");
    QTest::keyClick(form_->edPattern, Qt::Key_Return);
    QCOMPARE(Column(3), (QStringList{"2", "1"}));
    QCOMPARE(Column(1), (QStringList{"Ewa Łąka", "Jan Kos"}));
    QCOMPARE(Column(2), (QStringList{"30-0045", "30-0045"}));
    QVERIFY(form_->lbInfo->text().startsWith("Znaleziono: 2"));
    QVERIFY(form_->cbCurrency->findText("EUR") >= 0);

    form_->cbCurrency->setCurrentText("PLN");
    QVERIFY(form_->Search());
    QCOMPARE(Column(3), (QStringList{"1"}));

    // Each filter is taken back before the next one is tried. The start date counts only while its
    // box is ticked, and February 2nd leaves out the report of the 1st.
    form_->cbCurrency->setCurrentText("");
    form_->chFrom->setChecked(true);
    form_->deFrom->setDate(QDate(2026, 2, 2));
    QVERIFY(form_->Search());
    QCOMPARE(Column(3), (QStringList{"2"}));

    // A Kasjer finds only own reports.
    form_->chFrom->setChecked(false);
    onlyUser_ = 1;
    QVERIFY(form_->Search());
    QCOMPARE(Column(3), (QStringList{"1"}));
  }

  // The note follows the text as it is typed, before any search, and stays after one. It depends
  // on the leading "*": "AB7*" has a fixed beginning and needs no note.
  void leadingWildcardSaysItIsSlow() {
    form_->edPattern->setText("*7777");
    QVERIFY(form_->lbInfo->text().contains("potrwać"));
    QVERIFY(form_->Search());
    QCOMPARE(Column(6), (QStringList{"AB7777777"}));
    QVERIFY(form_->lbInfo->text().contains("potrwać"));
    form_->edPattern->setText("AB7*");
    QVERIFY(!form_->lbInfo->text().contains("potrwać"));

    // Blanks alone are refused with a box, and so is a start date after the end date below. The
    // boxes add up, hence 1 and then 2.
    form_->edPattern->setText("  ");
    QVERIFY(!form_->Search());
    QCOMPARE(dialogs_.shown.size(), size_t{1});
    form_->edPattern->setText("AB*");
    form_->chFrom->setChecked(true);
    form_->chTo->setChecked(true);
    form_->deFrom->setDate(QDate(2026, 5, 1));
    form_->deTo->setDate(QDate(2026, 4, 1));
    QVERIFY(!form_->Search());
    QCOMPARE(dialogs_.shown.size(), size_t{2});
  }

  void doubleClickOpensTheReport() {
    form_->show();
    form_->edPattern->setText("AB7777777");
    QVERIFY(form_->Search());
    QTableWidget* grid = form_->gdResults;
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The rectangle is in viewport coordinates, so the clicks go to the viewport and not to the
    // table. The window must be exposed first for the cell to have its place.
    const QRect cell = grid->visualItemRect(grid->item(0, 6));
    // The view opens only what the first click of the double-click pressed.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(opened_, (std::vector<int32_t>{2}));
  }

  void exportWritesTheHitsAsCsv() {
    form_->edPattern->setText("AB1234567");
    QVERIFY(form_->Search());
    const auto file = dir_->path() / "hits.csv";
    std::string proposed;
    TSerialExportEnv env;
    // Takes the place of the file dialog: it keeps the proposed name for the check below and
    // answers with a path in the test folder.
    env.askFileName = [&](const TSaveFileRequest& r) -> std::optional<std::filesystem::path> {
      proposed = r.proposedFileName;
      return file;
    };
    form_->SetExportEnv(env);
    QVERIFY(form_->btExport->isEnabled());
    QVERIFY(form_->ExportResults());
    QVERIFY(proposed.starts_with("wyszukiwanie_numeryseryjne_"));
    // Compares bytes, so the encoding counts as well: the Polish letters take one byte each in
    // code page 1250. The rows keep the order of the grid, the newer report first, and end in
    // CRLF.
    QCOMPARE(test::ReadFileBytes(file),
             EncodeCp1250("data;operator;urzadzenie;raport;waluta;nominal;numer_seryjny\r\n"
                          "2026-03-01 10:00:00;Ewa Łąka;30-0045;2;EUR;20;AB1234567\r\n"
                          "2026-02-01 09:00:00;Jan Kos;30-0045;1;PLN;100;AB1234567\r\n"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::SerialSearchFormTest)
#include "serial_search_form_test.moc"
