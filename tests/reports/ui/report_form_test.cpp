// The summary window over a real report database: its controls at start, the boxes it shows,
// the files it hands to the (fake) opener and the busy cursor around the work.
#include "reports/ui/report_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ui.h"
#include "base/log.h"
#include "reports/summary_fixture.h"
#include "reports/ui/desktop_opener.h"
#include "support/fake_dialogs.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "users/dm_users.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Stands in for the current time in the summaries made here, so file names and page text can be
// compared exactly: 2026-03-06 08:09:10 gives varnel_raport_20260306_080910. The parse result is
// dereferenced unchecked, so the literal must stay a valid date and time.
const TLocalDateTime kGenerated = *ParseDbDateTime("2026-03-06 08:09:10");

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Each test gets its own folder, database and window from init() and gives them up in cleanup(). A
// test stores reports, sets the controls through Child(), clicks through Preview() and then looks
// at the boxes, at opened_ and at the files in out_. The owning members are declared in order of
// dependence, so even plain destruction takes the window down before the dialogs, users and
// database it was given.
class ReportFormTest : public QObject {
  Q_OBJECT

  std::unique_ptr<test::TempDir> dir_;
  std::unique_ptr<test::TSummaryDatabase> db_;
  std::unique_ptr<TdmUsers> users_;
  std::unique_ptr<test::TFakeDialogs> dialogs_;
  std::unique_ptr<TfrmReport> form_;
  fs::path out_;
  int32_t jan_ = 0;
  int32_t anna_ = 0;
  // Targets handed to the fake opener, in call order. Preview() empties it before the click, so
  // after a preview it holds that click's targets only.
  std::vector<std::string> opened_;
  // The cursor the application showed while the opener ran.
  std::optional<Qt::CursorShape> cursorWhileWorking_;
  // The fake opener's answer. False plays a desktop that has no program for the file.
  bool openerAgrees_ = true;

  // Finds a control of the window by its object name and type. A missing one ends the whole run
  // through qFatal, because the callers use the pointer without a check.
  template <typename T>
  T* Child(const char* name) {
    T* child = form_->findChild<T*>(QLatin1String(name));
    if (!child) qFatal("no control %s", name);
    return child;
  }

  // Starts from the window's real outputs and replaces just the folder, the clock and the opener,
  // so the HTML and PDF writers stay the real ones. The opener captures this fixture, so the
  // window must not outlive it.
  TSummaryOutputs Outputs() {
    TSummaryOutputs outputs = TfrmReport::DefaultOutputs();
    outputs.folder = out_;
    outputs.clock = [] { return kGenerated; };
    outputs.open = [this](const std::string& target) {
      // The cursor has to be read here, inside the call, since it is restored by the time the
      // click returns. overrideCursor() gives null when none is set, which is kept as nullopt.
      const QCursor* cursor = QApplication::overrideCursor();
      cursorWhileWorking_ = cursor ? std::optional(cursor->shape()) : std::nullopt;
      opened_.push_back(target);
      return openerAgrees_;
    };
    return outputs;
  }

  void SetDays(QDate from, QDate to) {
    Child<QDateEdit>("dtefrom")->setDate(from);
    Child<QDateEdit>("dteto")->setDate(to);
  }

  // Clicks "Wyświetl raport" and returns the boxes it showed.
  std::vector<std::pair<TMsgKind, std::string>> Preview() {
    // Both records are emptied first, so what is found afterwards belongs to this click alone.
    // click() returns after the summary has ended, so the boxes are complete when they are read.
    dialogs_->shown.clear();
    opened_.clear();
    Child<QPushButton>("btPreview")->click();
    return dialogs_->KindsAndTexts();
  }

  // The name of the first HTML summary made at kGenerated. A second one in the same folder gets
  // another name, so tests with several previews read Page() instead.
  fs::path HtmlFile() const { return out_ / "varnel_raport_20260306_080910.html"; }
  // The page the last preview opened: a summary made in the same second as an earlier one gets
  // a name of its own.
  std::string Page() const {
    return test::ReadFileBytes(
        opened_.empty() ? HtmlFile() : fs::path(opened_.back().substr(FileUrl({}).size())));
  }
  // The target a page is opened by: a file URL with exactly three slashes.
  std::string PageTarget() const { return FileUrl(HtmlFile()); }
  // A Unix path brings the third slash itself, while a Windows path starts with its drive and
  // needs it in the prefix. Nothing is percent-encoded, so the target carries the path's
  // characters as they are.
  static std::string FileUrl(const fs::path& file) {
#ifdef _WIN32
    return "file:///" + file.generic_string();  // file:///C:/...
#else
    return "file://" + file.generic_string();
#endif
  }

  // The box text ends with the full path of a summary written into the output folder.
  bool NamesAWrittenSummary(const std::string& text) const {
    // The file name is left open because a later summary of the same second has a different one.
    // The lead ends with the folder and a slash.
    const std::string lead = "\r\nOtwórz go ręcznie: " + out_.string() + "/";
    const size_t at = text.find(lead);
    // Steps back from the end of the lead over the slash and the folder to where the path begins:
    // with "/t/out" that is 7 characters. Everything from there to the end must be an existing
    // file, so any text after the path makes this false.
    return at != std::string::npos &&
           fs::exists(text.substr(at + lead.size() - out_.string().size() - 1));
  }

  // Counts every entry of the output folder, so a partly written file left behind is noticed too.
  // The folder must exist, or the iterator throws.
  size_t FilesWritten() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(out_)) ++n;
    return n;
  }

 private slots:
  // Qt Test runs this before each test function. The window comes last because it takes the
  // dialogs, the query and the users built before it.
  void init() {
    dir_ = std::make_unique<test::TempDir>();
    out_ = dir_->path() / "out";
    fs::create_directory(out_);
    db_ = std::make_unique<test::TSummaryDatabase>(dir_->path());
    jan_ = db_->AddUser("Jan", "Kos");
    anna_ = db_->AddUser("Anna", "Nowak");
    // This user is stored with false and must stay out of the operator list, which
    // startsAsTheUserExpectsIt() checks by its count of three.
    db_->AddUser("Ewa", "Stara", false);
    users_ = std::make_unique<TdmUsers>(db_->Query(), [] { return std::string("S-1-5-21-1"); });
    dialogs_ = std::make_unique<test::TFakeDialogs>();
    form_ = std::make_unique<TfrmReport>(*dialogs_);
    form_->Attach(db_->Query(), *users_);
    // Must come before any preview: with the default outputs a click would write outside the test
    // folder and start a real program.
    form_->SetOutputs(Outputs());
    opened_.clear();
    cursorWhileWorking_.reset();
    openerAgrees_ = true;
  }

  // Undoes init() in reverse: the window goes before the objects it uses, and the database before
  // the folder that holds its file, since Windows does not delete an open file. The override
  // cursor belongs to the whole application, so one left behind would spoil the following tests.
  // That is why it is checked after each of them.
  void cleanup() {
    form_.reset();
    dialogs_.reset();
    users_.reset();
    db_.reset();
    dir_.reset();
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // The window has to be exposed first, because the widths are final only after the layout has
  // run. Month and day both have two digits here, so the text has its full length.
  void theDateFieldsShowTheWholeDate() {
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    for (const char* name : {"dtefrom", "dteto"}) {
      auto* edit = Child<QDateEdit>(name);
      edit->setDate(QDate(2027, 12, 28));
      // A QDateEdit draws its text in an inner line edit. That one is measured, since the outer
      // widget's width also includes the button and the frame.
      auto* text = edit->findChild<QLineEdit*>();
      QVERIFY(text);
      QVERIFY2(text->width() >= text->fontMetrics().horizontalAdvance(edit->text()), name);
    }
  }

  void startsAsTheUserExpectsIt() {
    // PLN is stored before EUR, yet the currency list below must show EUR first, so the list does
    // not simply follow the order of storing.
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    db_->Store(test::BanknoteReport(0, "EUR", {{"100", "1"}}), jan_, "2026-03-05 09:16:00");

    QCOMPARE(form_->windowTitle(), QString("Raporty"));
    auto* range = Child<QRadioButton>("rbRangeReport");
    auto* one = Child<QRadioButton>("rbOneReport");
    QCOMPARE(range->text(), QString("Zakres"));
    QCOMPARE(one->text(), QString("Id raportu"));
    QVERIFY(range->isChecked());
    QCOMPARE(Child<QCheckBox>("cbCashIn")->text(), QString("Wpłata"));
    QCOMPARE(Child<QCheckBox>("cbCashOut")->text(), QString("Wypłata"));
    QVERIFY(Child<QCheckBox>("cbCashIn")->isChecked());
    QVERIFY(Child<QCheckBox>("cbCashOut")->isChecked());
    QCOMPARE(Child<QDateEdit>("dtefrom")->date(), QDate::currentDate());
    QCOMPARE(Child<QDateEdit>("dteto")->date(), QDate::currentDate());
    auto* format = Child<QComboBox>("cbReportFormat");
    QCOMPARE(format->count(), 2);
    QCOMPARE(format->itemText(0), QString("HTML (przeglądarka)"));
    QCOMPARE(format->itemText(1), QString("PDF (czytnik PDF)"));
    QCOMPARE(format->currentIndex(), 0);
    auto* preview = Child<QPushButton>("btPreview");
    QCOMPARE(preview->text(), QString("Wyświetl raport"));
    QVERIFY(preview->isDefault());
    QCOMPARE(Child<QPushButton>("btClose")->text(), QString("Zamknij"));

    // The choice of mode enables one group and disables the other.
    auto* edId = Child<QLineEdit>("edReportId");
    auto* cbUsers = Child<QComboBox>("cbUsers");
    QVERIFY(cbUsers->isEnabled() && Child<QDateEdit>("dteto")->isEnabled());
    QVERIFY(!edId->isEnabled());
    one->click();
    QVERIFY(edId->isEnabled());
    QVERIFY(!cbUsers->isEnabled() && !Child<QCheckBox>("cbCashIn")->isEnabled());
    range->click();
    QVERIFY(cbUsers->isEnabled() && !edId->isEnabled());

    // The id field takes six digits and nothing else.
    one->click();
    // The field was enabled by the click just before, and a disabled one would take no keys. Of
    // this input the letters, the dash and the space are dropped, 1 2 3 4 5 6 fill the field, and
    // 7 and 8 no longer fit.
    QTest::keyClicks(edId, "1a2-b3 45678");
    QCOMPARE(edId->text(), QString("123456"));

    // The lists are filled when the window is shown: active users only, stored currencies.
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // "Wszyscy" plus the two active users. Each entry carries the user's id as its data, with 0
    // for everybody, so the filter does not depend on the displayed name.
    QCOMPARE(cbUsers->count(), 3);
    QCOMPARE(cbUsers->itemText(0), QString("Wszyscy"));
    QCOMPARE(cbUsers->itemData(0).toInt(), 0);
    QCOMPARE(cbUsers->itemText(1), QString("Jan Kos"));
    QCOMPARE(cbUsers->itemData(1).toInt(), jan_);
    QCOMPARE(cbUsers->itemText(2), QString("Anna Nowak"));
    QCOMPARE(cbUsers->itemData(2).toInt(), anna_);
    QCOMPARE(cbUsers->currentIndex(), 0);
    auto* cbCurrency = Child<QComboBox>("cbCurrency");
    QCOMPARE(cbCurrency->count(), 3);
    QCOMPARE(cbCurrency->itemText(0), QString("Wszystkie"));
    QCOMPARE(cbCurrency->itemText(1), QString("EUR"));
    QCOMPARE(cbCurrency->itemText(2), QString("PLN"));
    QCOMPARE(cbCurrency->currentIndex(), 0);

    // Shown again, the lists are read again and start at their first entry.
    cbCurrency->setCurrentIndex(2);
    db_->Store(test::BanknoteReport(0, "CHF", {{"100", "1"}}), jan_, "2026-03-05 09:17:00");
    // Hiding comes first because show() on a visible window does nothing, and the lists would not
    // be refilled.
    form_->hide();
    form_->show();
    QCOMPARE(cbCurrency->count(), 4);
    QCOMPARE(cbCurrency->currentIndex(), 0);

    // The workstation filter appears only once reports of a second desk are stored.
    auto* cbWorkstation = Child<QComboBox>("cbWorkstation");
    QVERIFY(cbWorkstation->isHidden());
    QCOMPARE(form_->Choices().workstation, std::string());
    // Applies to reports stored from here on. The earlier ones keep the first desk, so a single
    // new report makes two desks, and the filter has three entries with "Wszystkie".
    db_->SetWorkstation("KASA-2");
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "1"}}), jan_, "2026-03-05 09:18:00");
    form_->hide();
    form_->show();
    QVERIFY(!cbWorkstation->isHidden());
    QCOMPARE(cbWorkstation->count(), 3);
    QCOMPARE(cbWorkstation->itemText(0), QString("Wszystkie"));
    // findText() gives -1 for a missing text and 0 is "Wszystkie", so only a value above 0 means a
    // real desk entry.
    QVERIFY(cbWorkstation->findText(QString("KASA-2")) > 0);
    QCOMPARE(form_->Choices().workstation, std::string());
    cbWorkstation->setCurrentIndex(cbWorkstation->findText(QString("KASA-2")));
    QCOMPARE(form_->Choices().workstation, std::string("KASA-2"));

    // Esc closes the window.
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QVERIFY(!form_->isVisible());
  }

  // Runs through the choices that give no summary. Each must end in exactly one information box,
  // with no file, no opener call and no busy cursor left.
  void refusalsAndEmptyResultsSayWhy() {
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    struct TCase {
      const char* name;
      bool rangeReport;
      bool cashIn, cashOut;
      QDate from, to;
      const char* id;
      const char* text;
    };
    const QDate d5(2026, 3, 5), d6(2026, 3, 6);
    // The 5th has a report and the 6th has none. The first two cases use the 5th, so their box
    // comes from the missing choice and not from an empty range. A range turned round, 6th to 5th,
    // is not refused with a text of its own: it simply finds nothing.
    const TCase cases[] = {
        {"no operation kind", true, false, false, d5, d5, "", kMsgNoOperationKind},
        {"no report id", false, true, true, d5, d5, "", kMsgNoReportId},
        {"from-day after to-day", true, true, true, d6, d5, "", kMsgNothingFound},
        {"no report in the range", true, true, true, d6, d6, "", kMsgNothingFound},
        {"unknown report id", false, true, true, d5, d5, "999", kMsgNothingFound},
    };
    // Each case sets every control that matters, so nothing carries over from the case before.
    for (const TCase& c : cases) {
      (c.rangeReport ? Child<QRadioButton>("rbRangeReport") : Child<QRadioButton>("rbOneReport"))
          ->setChecked(true);
      Child<QCheckBox>("cbCashIn")->setChecked(c.cashIn);
      Child<QCheckBox>("cbCashOut")->setChecked(c.cashOut);
      SetDays(c.from, c.to);
      Child<QLineEdit>("edReportId")->setText(QString::fromUtf8(c.id));
      const auto shown = Preview();
      QVERIFY2(shown.size() == 1, c.name);
      QVERIFY2(shown[0].first == TMsgKind::Information, c.name);
      QVERIFY2(shown[0].second == c.text, c.name);
      QVERIFY2(opened_.empty(), c.name);
      QVERIFY2(FilesWritten() == 0, c.name);
      QVERIFY2(QApplication::overrideCursor() == nullptr, c.name);
    }

    // Without a database the window still checks the choices, then finds nothing.
    TfrmReport unattached(*dialogs_);
    dialogs_->shown.clear();
    unattached.findChild<QCheckBox*>("cbCashIn")->setChecked(false);
    unattached.findChild<QCheckBox*>("cbCashOut")->setChecked(false);
    // Calls the handler directly, since Preview() clicks the button of form_. With neither kind
    // ticked the choice is refused. With cash-out ticked it passes that check and ends as nothing
    // found. Both boxes land in the same fake dialogs, in this order.
    unattached.btPreviewClick();
    unattached.findChild<QCheckBox*>("cbCashOut")->setChecked(true);
    unattached.btPreviewClick();
    QCOMPARE(dialogs_->shown.size(), size_t{2});
    QCOMPARE(dialogs_->shown[0].text, std::string(kMsgNoOperationKind));
    QCOMPARE(dialogs_->shown[1].text, std::string(kMsgNothingFound));
  }

  // Both ends of the range count as whole days: 23:59:59 on the 6th is inside and 00:00:00 on the
  // 7th is outside. So three of the four reports belong to the summary.
  void rangeSummaryIsWrittenAndOpened() {
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    db_->Store(test::BanknoteReport(1, "PLN", {{"50", "4"}}), anna_, "2026-03-06 23:59:59");
    db_->Store(test::BanknoteReport(0, "EUR", {{"20", "3"}}), jan_, "2026-03-06 10:00:00");
    db_->Store(test::BanknoteReport(0, "PLN", {{"10", "9"}}), jan_, "2026-03-07 00:00:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 6));

    QVERIFY(Preview().empty());
    QCOMPARE(opened_, std::vector<std::string>{PageTarget()});
    // The opener ran under the wait cursor, and after the click no override is left.
    QCOMPARE(cursorWhileWorking_, std::optional(Qt::WaitCursor));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    std::string page = Page();
    // The page starts with the UTF-8 byte order mark and uses CRLF line ends. rfind() with
    // position 0 looks at the beginning only, so this is a prefix test.
    QVERIFY(page.rfind("\xEF\xBB\xBF<!doctype html>\r\n", 0) == 0);
    QVERIFY(Contains(page, "<h2>BILANS</h2>"));
    QVERIFY(Contains(page, "Pozycji na raporcie:</span>3</div>"));
    QVERIFY(Contains(page, "Waluta raportu:</span>Wszystkie</div>"));
    // Cash-out counts as negative in the balance: 4 notes of 50 give -200. Jan's 5 notes of 100
    // give 500, and his 60 EUR are not added to it.
    QVERIFY(Contains(page, "<td class=\"left\">Anna Nowak</td>\r\n<td>-200</td>"));
    QVERIFY(Contains(page, "<td class=\"left\">Jan Kos</td>\r\n<td>500</td>"));
    QVERIFY(!Contains(page, "2026-03-07"));

    // The chosen operator and currency narrow the summary.
    auto* cbUsers = Child<QComboBox>("cbUsers");
    // The window is never shown in this test, so the lists that showing would fill are filled by
    // hand. Without this the texts looked up below would not be found.
    form_->fillUsers();
    form_->fillCurrency();
    cbUsers->setCurrentIndex(cbUsers->findText("Anna Nowak"));
    QVERIFY(Preview().empty());
    page = Page();
    QVERIFY(Contains(page, "Pozycji na raporcie:</span>1</div>"));
    QVERIFY(Contains(page, "Anna Nowak"));
    QVERIFY(!Contains(page, "Jan Kos"));

    // Back to all operators, so that the currency alone narrows the result: of the three reports
    // in the range one is in EUR.
    cbUsers->setCurrentIndex(0);
    auto* cbCurrency = Child<QComboBox>("cbCurrency");
    cbCurrency->setCurrentIndex(cbCurrency->findText("EUR"));
    QVERIFY(Preview().empty());
    page = Page();
    QVERIFY(Contains(page, "Pozycji na raporcie:</span>1</div>"));
    QVERIFY(Contains(page, "Waluta raportu:</span>EUR</div>"));
    QVERIFY(Contains(page, "<td class=\"center\">EUR</td>"));
    QVERIFY(!Contains(page, "<td class=\"center\">PLN</td>"));
    // Each summary gets a file of its own, also within one second: none is overwritten.
    QCOMPARE(FilesWritten(), size_t{3});
  }

  // With a single kind ticked the title names that kind instead of the balance, and the other
  // kind's report is left out. The page writes the letter Ł as a numeric character reference,
  // hence &#321; in the expected title.
  void onlyCashOutTicked() {
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    db_->Store(test::BanknoteReport(1, "PLN", {{"50", "4"}}), anna_, "2026-03-05 10:15:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    Child<QCheckBox>("cbCashIn")->setChecked(false);

    QVERIFY(Preview().empty());
    QCOMPARE(opened_.size(), size_t{1});
    const std::string page = Page();
    QVERIFY(Contains(page, "<h2>WYP&#321;ATA</h2>"));
    QVERIFY(Contains(page, "Pozycji na raporcie:</span>1</div>"));
    QVERIFY(Contains(page, "Anna Nowak"));
    QVERIFY(!Contains(page, "Jan Kos"));
  }

  // Goes through the keyboard rather than Preview(): Return in the id field must reach the default
  // button.
  void oneReportByItsIdWithTheEnterKey() {
    const int32_t janId =
        db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    db_->Store(test::BanknoteReport(1, "PLN", {{"50", "4"}}), anna_, "2026-03-05 10:15:00");
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // The range would find nothing today; single mode ignores it.
    Child<QRadioButton>("rbOneReport")->click();
    auto* edId = Child<QLineEdit>("edReportId");
    QTest::keyClicks(edId, QString::number(janId));
    // Preview() is not used here, so the boxes are cleared by hand. opened_ is still empty from
    // init().
    dialogs_->shown.clear();
    QTest::keyClick(edId, Qt::Key_Return);

    QVERIFY(dialogs_->shown.empty());
    QCOMPARE(opened_, std::vector<std::string>{PageTarget()});
    const std::string page = Page();
    QVERIFY(Contains(page, "Pozycji na raporcie:</span>1</div>"));
    QVERIFY(Contains(page, "<td class=\"left\">Jan Kos</td>\r\n<td>500</td>"));
    QVERIFY(!Contains(page, "Anna Nowak"));
    QVERIFY(Contains(page, "<h2>BILANS</h2>"));  // the check boxes keep deciding the title
    QVERIFY(form_->isVisible());                 // the window stays open for the next summary
  }

  // The second entry of the format list writes a PDF, named like the page but for its extension.
  // Page() cannot read it back, because the target has no URL prefix to cut off, so the file is
  // read by its own path.
  void pdfButtonWritesAPdf() {
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    Child<QComboBox>("cbReportFormat")->setCurrentIndex(1);

    QVERIFY(Preview().empty());
    const fs::path pdf = out_ / "varnel_raport_20260306_080910.pdf";
    // A document is opened by its plain path.
    QCOMPARE(opened_, std::vector<std::string>{pdf.string()});
    // A PDF file begins with this signature, so the content is a document and not a page under
    // another name.
    QVERIFY(test::ReadFileBytes(pdf).rfind("%PDF-", 0) == 0);
    QCOMPARE(FilesWritten(), size_t{1});
  }

  // A count that is not a number must stop the summary in both formats: one error box with the
  // cause, nothing opened and no unfinished file left in the folder.
  void unreadableCountsShowTheErrorAndOpenNothing() {
    test::TLogCapture log;
    // Stored as a raw document, since the usual report helper is for well-formed counts. "pięć"
    // stands where the number of fit notes belongs, and the error text must quote it.
    db_->StoreDocument(jan_, "2026-03-05 09:15:00", 0, "PLN",
                       R"({"data":{"mode":"Nominał","currency":"PLN",)"
                       R"("items":[{"denom":"100","fit":"pięć","unfit":"0","amount":"0"}]}})");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    for (int format : {kFormatHtml, kFormatPdf}) {
      Child<QComboBox>("cbReportFormat")->setCurrentIndex(format);
      const auto shown = Preview();
      QCOMPARE(shown.size(), size_t{1});
      QCOMPARE(shown[0].first, TMsgKind::Error);
      // The box starts with the general text and gives the cause after it, so the start and the
      // cause are checked separately.
      QVERIFY(shown[0].second.rfind(kMsgGenerateFailed, 0) == 0);
      QVERIFY(Contains(shown[0].second, "'pięć' is not a valid integer"));
      QVERIFY(opened_.empty());
      QCOMPARE(FilesWritten(), size_t{0});
      QVERIFY(QApplication::overrideCursor() == nullptr);
    }
    const auto errors = log.Errors();
    // One log entry for each of the two formats. The prefix shows that generateReport caught the
    // error itself. Compare aFailureOutsideTheSummaryStillRestoresTheCursor(), where the click
    // handler does.
    QCOMPARE(errors.size(), size_t{2});
    QVERIFY(Contains(errors[0], "TfrmReport.generateReport - "));
  }

  // The summary itself succeeds and only the opener refuses. The user must then learn where the
  // written file is.
  void noProgramForTheFile() {
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    openerAgrees_ = false;
    const auto shown = Preview();
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].first, TMsgKind::Error);
    // VK_SYSTEM_WORD is a string literal that the compiler joins to its neighbours. The fixed name
    // from HtmlFile() is right here because this is the first summary in the folder.
    QCOMPARE(shown[0].second,
             std::string("Nie udało się wygenerować lub otworzyć raportu.\r\n" VK_SYSTEM_WORD
                         " nie znalazł programu do otwarcia "
                         "pliku .html.\r\nOtwórz go ręcznie: ") +
                 HtmlFile().string());
    // A recorded cursor also proves that the opener was really asked before the error was shown.
    QCOMPARE(cursorWhileWorking_, std::optional(Qt::WaitCursor));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // The desktop's own opener: its exit status decides, not its start. A failing one (no viewer
  // for the file type) gives the box with the file's full path.
  void theDesktopOpenersFailureIsToldWithThePath() {
#ifdef _WIN32
    QSKIP("the desktop opener is a shell script here; Windows opens through ShellExecute");
#endif
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    // Only the folder and the clock are replaced this time. The opener stays the window's own, so
    // the program set with SetDesktopOpenerProgram() really runs.
    TSummaryOutputs outputs = TfrmReport::DefaultOutputs();
    outputs.folder = out_;
    outputs.clock = [] { return kGenerated; };
    form_->SetOutputs(outputs);
    const fs::path asked = dir_->path() / "asked.txt";
    struct TCase {
      std::string script;
      // The first script complains and exits with 3. The second writes its first argument to
      // asked.txt and exits with 0, so the test can read what the opener was given.
      bool fails;
    } cases[] = {{"echo 'no application for text/html' >&2; exit 3", true},
                 {"echo \"$1\" > '" + asked.string() + "'", false}};
    for (const TCase& c : cases) {
      const fs::path opener = dir_->path() / "opener";
      const std::string script = "#!/bin/sh\n" + c.script + "\n";
      test::WriteFileBytes(opener, script);
      // Without the execute permission the script could not start at all, and the case would no
      // longer test its exit status.
      fs::permissions(opener, fs::perms::owner_all);
      SetDesktopOpenerProgram(QString::fromStdString(opener.string()));
      const auto shown = Preview();
      // Set back before the checks, because a failing check leaves the test function at once and
      // the next tests would keep the script as their opener.
      SetDesktopOpenerProgram(QStringLiteral("xdg-open"));
      if (c.fails) {
        QCOMPARE(shown.size(), size_t{1});
        QCOMPARE(shown[0].first, TMsgKind::Error);
        QVERIFY2(NamesAWrittenSummary(shown[0].second), shown[0].second.c_str());
      } else {
        QVERIFY(shown.empty());
        const std::string opened = test::ReadFileBytes(asked);
        // echo adds a line end, so the argument ends in ".html\n" and its last character is cut
        // off. What remains must exist as a file, so the script was given a plain path and not a
        // file URL.
        QVERIFY2(opened.ends_with(".html\n") && fs::exists(opened.substr(0, opened.size() - 1)),
                 opened.c_str());
      }
    }
    // No opener at all.
    SetDesktopOpenerProgram(QString::fromStdString((dir_->path() / "none").string()));
    // A program that cannot be started must give the same kind of box as one that fails.
    const auto shown = Preview();
    QCOMPARE(shown.size(), size_t{1});
    QVERIFY2(NamesAWrittenSummary(shown[0].second), shown[0].second.c_str());
    // An opener that runs the viewer in its own foreground has opened the file all the same.
    const fs::path viewer = dir_->path() / "viewer";
    // exec replaces the shell with sleep, so the process is still running long after the wait of
    // 100 ms below. Still running at the end of the wait must count as opened, otherwise such a
    // viewer would bring up the error box.
    test::WriteFileBytes(viewer, "#!/bin/sh\nexec sleep 30\n");
    fs::permissions(viewer, fs::perms::owner_all);
    SetDesktopOpenerProgram(QString::fromStdString(viewer.string()));
    QVERIFY(
        OpenWithAssociatedProgram(QUrl::fromLocalFile(QString::fromStdString(HtmlFile().string())),
                                  std::chrono::milliseconds(100)));
    SetDesktopOpenerProgram(QStringLiteral("xdg-open"));
  }

  void aFailureOutsideTheSummaryStillRestoresTheCursor() {
    test::TLogCapture log;
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    // The PDF format is chosen because the failing part below is the maker of the PDF writer.
    Child<QComboBox>("cbReportFormat")->setCurrentIndex(1);
    TSummaryOutputs outputs = Outputs();
    // Not a std::exception, so the summary's own handler lets it through to the window's.
    outputs.makePdf = [](const fs::path&) -> std::unique_ptr<ISummaryWriter> { throw 42; };
    form_->SetOutputs(outputs);

    const auto shown = Preview();
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QCOMPARE(shown.size(), size_t{1});
    QCOMPARE(shown[0].first, TMsgKind::Error);
    QVERIFY(shown[0].second.rfind(kMsgGenerateFailed, 0) == 0);
    QVERIFY(opened_.empty());
    const auto errors = log.Errors();
    QCOMPARE(errors.size(), size_t{1});
    // The entry names btPreviewClick, so the outer handler caught the throw. It restored the
    // cursor and showed the same general text as the inner one does.
    QVERIFY(Contains(errors[0], "TfrmReport.btPreviewClick"));
  }

  // Reports enough to need many slices of one row each.
  void StoreMany(int n) {
    // One transaction around all the inserts, so the database does not have to commit each report
    // by itself. StoreInOpenTransaction() relies on it being open.
    db_->Connection().Exec("BEGIN TRANSACTION");
    for (int i = 0; i < n; ++i) {
      // i % 2 alternates the two kinds: even numbers are cash-in and odd ones cash-out.
      TCalculating r = test::BanknoteReport(i % 2, "PLN", {{"100", "1"}});
      db_->StoreInOpenTransaction(r, jan_, "2026-03-05 09:15:00");
    }
    db_->Connection().Exec("COMMIT TRANSACTION");
  }

  // Runs each format twice, first to the end and then cancelled on first sight of the dialog. The
  // last part makes a summary that ends before the progress delay.
  void aLongSummaryShowsItsProgressAndAnulujRemovesTheFile() {
    StoreMany(300);
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    // "Long" is whatever outlasts the delay: here every summary, one row a slice.
    form_->SetPacing({0, 0, 1});

    for (int format : {kFormatHtml, kFormatPdf}) {
      Child<QComboBox>("cbReportFormat")->setCurrentIndex(format);
      // First the summary runs to its end while the window watches its progress.
      struct TSeen {
        bool shown = false;
        QString label, bar;
        int maximum = 0, value = 0;
      } seen;
      bool cancel = false;
      QTimer watcher;
      // With interval 0 the timer fires whenever the event loop gets a turn. It can see the dialog
      // only because the window handles events between slices, while click() is still running.
      watcher.setInterval(0);
      connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = form_->findChild<QDialog*>("dlgProgress");
        // The dialog does not exist before the first long summary and stays hidden between
        // summaries, so both states mean that there is nothing to look at yet.
        if (!dialog || !dialog->isVisible()) return;
        auto* bar = dialog->findChild<QProgressBar*>("pbProgress");
        // The first sight is recorded at any value. After that, values below 5 are passed over, so
        // a run to the end leaves a later state in seen and shows that the bar moves.
        if (seen.shown && bar->value() < 5) return;
        seen = {true, dialog->findChild<QLabel*>("lbProgress")->text(), bar->text(), bar->maximum(),
                bar->value()};
        QVERIFY(dialog->isModal());
        // The window goes on behind the dialog: its cursor lets "Anuluj" be clicked.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // In the cancelling run this happens on the very first sight, long before row 300.
        if (cancel) dialog->findChild<QPushButton*>("btCancel")->click();
      });
      watcher.start();
      QVERIFY(Preview().empty());
      QVERIFY(seen.shown);
      QCOMPARE(seen.label, QString("Tworzenie raportu…"));
      QCOMPARE(seen.maximum, 300);
      // The exact value depends on when the timer last fired, so only its range is fixed. The
      // bar's text must agree with it, for example "5 z 300".
      QVERIFY2(seen.value >= 5 && seen.value <= 300, qPrintable(QString::number(seen.value)));
      QCOMPARE(seen.bar, QString("%1 z 300").arg(seen.value));
      QCOMPARE(opened_.size(), size_t{1});
      QCOMPARE(FilesWritten(), size_t{1});
      QVERIFY(!form_->findChild<QDialog*>("dlgProgress")->isVisible());
      // Empties the folder so that the cancelled run can be judged by a count of 0. It is created
      // again because the output folder must exist.
      fs::remove_all(out_);
      fs::create_directory(out_);

      // Then "Anuluj": no file, no box, nothing opened.
      cancel = true;
      // Without this reset the values of the full run would remain, and seen.shown would be true
      // even if no dialog appeared.
      seen = {};
      QVERIFY(Preview().empty());
      watcher.stop();
      QVERIFY(seen.shown);
      // The last recorded value lies below the maximum, so the summary was stopped on its way and
      // had not simply finished.
      QVERIFY(seen.value < 300);
      QVERIFY(opened_.empty());
      QCOMPARE(FilesWritten(), size_t{0});
      QVERIFY(!form_->findChild<QDialog*>("dlgProgress")->isVisible());
      QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // A summary that ends before the delay shows no progress at all.
    form_.reset();
    // A new window is needed, because the old one keeps its hidden dialog and the last check wants
    // none to exist. It has to be attached and given its outputs again, as in init().
    form_ = std::make_unique<TfrmReport>(*dialogs_);
    form_->Attach(db_->Query(), *users_);
    form_->SetOutputs(Outputs());
    // The first number is the delay, here one hour in milliseconds, which no summary in this test
    // reaches. The slices are still one row each.
    form_->SetPacing({3600 * 1000, 0, 1});
    SetDays(QDate(2026, 3, 5), QDate(2026, 3, 5));
    QVERIFY(Preview().empty());
    QCOMPARE(opened_.size(), size_t{1});
    QVERIFY(form_->findChild<QDialog*>("dlgProgress") == nullptr);
  }

  // The text pdftotext reads from a PDF, word boxes and all, with the moment of generation left
  // out (the tool and the window make theirs a few seconds apart).
  static QString PdfWords(const fs::path& pdf) {
    QProcess p;
    // "-bbox" prints every word with its position, so a shifted layout counts as a difference too.
    // The final "-" sends the result to standard output.
    p.start("pdftotext", {"-bbox", QString::fromStdString(pdf.string()), "-"});
    // A timeout or a missing program gives an empty text. Two empty texts would compare equal, so
    // the caller first checks that a known word is there.
    if (!p.waitForFinished(60000)) return {};
    QString text = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression moment(
        R"re(<word [^>]*>(\d{4}-\d\d-\d\d|\d\d:\d\d:\d\d)</word>)re");
    static const QRegularExpression title("<title>.*</title>|<meta [^>]*>");
    // Date and time are separate words in this output, so each becomes a MOMENT of its own, with
    // its box. The title and meta elements are dropped as well, so they take no part in the
    // comparison.
    return text.replace(moment, "MOMENT").replace(title, "");
  }

  // Makes the same summary with the window and with the command-line program on the same database,
  // for each set of choices and in both formats, and expects the same content.
  void theToolWritesWhatTheWindowWrites() {
    if (QStandardPaths::findExecutable("pdftotext").isEmpty()) QSKIP("poppler-utils missing");
    db_->Store(test::BanknoteReport(0, "PLN", {{"100", "5"}, {"20", "7"}}), jan_,
               "2026-03-05 09:15:00");
    db_->Store(test::BanknoteReport(1, "EUR", {{"50", "4"}}), anna_, "2026-03-05 10:15:00");
    db_->Store(test::VoucherReport(0, "Pluxee", "120.50"), anna_, "2026-03-06 11:00:00");
    const int32_t one =
        db_->Store(test::BanknoteReport(1, "PLN", {{"200", "2"}}), jan_, "2026-03-06 12:00:00");
    // The window is not shown here, so the lists are filled by hand before the cases pick entries
    // by text.
    form_->fillUsers();
    form_->fillCurrency();
    auto* cbUsers = Child<QComboBox>("cbUsers");
    auto* cbCurrency = Child<QComboBox>("cbCurrency");
    struct TCase {
      const char* toolArgs;
      bool in, out;
      const char* user;
      const char* currency;
      const char* reportId;
    };
    // The ids are known only after storing, so the case table holds the words ANNA and ONE, and
    // the loop puts the numbers in their place.
    const std::string anna = std::to_string(anna_);
    const std::string oneId = std::to_string(one);
    // Each row says one thing twice: as arguments for the tool and as settings of the window. The
    // first row has no kind argument and matches both boxes ticked, so the tool must take both
    // kinds by default.
    const TCase cases[] = {
        {"", true, true, "Wszyscy", "Wszystkie", nullptr},
        {"--out", false, true, "Wszyscy", "Wszystkie", nullptr},
        {"--in --user ANNA", true, false, "Anna Nowak", "Wszystkie", nullptr},
        {"--currency EUR", true, true, "Wszyscy", "EUR", nullptr},
        {"--in --report ONE", true, false, "Wszyscy", "Wszystkie", "ONE"},
    };
    for (const TCase& c : cases) {
      for (int format : {kFormatHtml, kFormatPdf}) {
        Child<QRadioButton>(c.reportId ? "rbOneReport" : "rbRangeReport")->setChecked(true);
        // Filled in every case, also in range mode, where it must have no influence on the result.
        Child<QLineEdit>("edReportId")->setText(QString::fromStdString(oneId));
        Child<QCheckBox>("cbCashIn")->setChecked(c.in);
        Child<QCheckBox>("cbCashOut")->setChecked(c.out);
        SetDays(QDate(2026, 3, 5), QDate(2026, 3, 6));
        cbUsers->setCurrentIndex(cbUsers->findText(c.user));
        cbCurrency->setCurrentIndex(cbCurrency->findText(c.currency));
        Child<QComboBox>("cbReportFormat")->setCurrentIndex(format);
        QVERIFY(Preview().empty());
        QCOMPARE(opened_.size(), size_t{1});
        // The fixed name holds only while no other summary of that second is in the folder, which
        // the removal at the end of the loop takes care of.
        const fs::path windowFile =
            out_ / (format == kFormatPdf ? "varnel_raport_20260306_080910.pdf"
                                         : "varnel_raport_20260306_080910.html");

        QString args = QString::fromUtf8(c.toolArgs);
        args.replace("ANNA", QString::fromStdString(anna))
            .replace("ONE", QString::fromStdString(oneId));
        // Skipping empty parts matters for the first case: an empty text would otherwise become
        // one empty argument.
        QStringList arguments = args.split(' ', Qt::SkipEmptyParts);
        // Lies beside the output folder and not in it, so it cannot take a name from the window's
        // summaries.
        const fs::path toolFile = dir_->path() / (format == kFormatPdf ? "tool.pdf" : "tool.html");
        arguments << "--from"
                  << "2026-03-05"
                  << "--to"
                  << "2026-03-06" << (format == kFormatPdf ? "--pdf" : "--html")
                  << QString::fromStdString(toolFile.string())
                  << QString::fromStdString(dir_->path().string());
        // The tool is a process of its own that reads the database while the window still has it
        // open.
        QProcess tool;
        tool.start(QString::fromStdString((fs::path(VK_BIN_DIR) / "varnel-summary").string()),
                   arguments);
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());

        if (format == kFormatHtml) {
          // Byte for byte, but for the moment of generation.
          static const std::regex moment(R"(raportu:</span>\d{4}-\d\d-\d\d \d\d:\d\d:\d\d</div>)");
          // Only the generation time after its label is replaced. The report dates stay in the
          // comparison.
          const auto strip = [](const std::string& page) {
            return std::regex_replace(page, moment, "raportu:</span>MOMENT</div>");
          };
          const std::string windowPage = test::ReadFileBytes(windowFile);
          // Makes sure that the window's page holds the fixed moment, so the replacement has
          // something to work on.
          QVERIFY(Contains(windowPage, "2026-03-06 08:09:10"));
          QVERIFY2(strip(test::ReadFileBytes(toolFile)) == strip(windowPage), c.toolArgs);
        } else {
          const QString windowWords = PdfWords(windowFile);
          QVERIFY(windowWords.contains("Pozycji:"));
          QCOMPARE(PdfWords(toolFile), windowWords);
        }
        // Frees the name for the next case. With the clock standing still, that summary would
        // otherwise get a different name.
        fs::remove(windowFile);
      }
    }
  }

  // A target is either a file URL built by plain joining or a bare path, and both must give back
  // exactly the same local file.
  void targetsBecomeLocalFileUrls() {
    // A full path of the system (on Windows with its drive).
#ifdef _WIN32
    const std::string root = "C:/";
#else
    const std::string root = "/";
#endif
    // "%41" and "#" are characters of the folder name, not URL syntax.
    const std::string page = root + "tmp/a%41 b#c/varnel_raport_1.html";
    // Read as URL syntax, "%41" would become "A" and everything after "#" a fragment, so the
    // folder would be lost. The comparison with the unchanged path rules that out.
    const QUrl pageUrl = ReportTargetUrl(FileUrl(page));
    QVERIFY(pageUrl.isLocalFile());
    QCOMPARE(pageUrl.toLocalFile(), QString::fromStdString(page));
    // The form used for documents: no prefix, and letters outside ASCII that must survive the
    // conversion.
    const std::string pdf = root + "tmp/zażółć/varnel_raport_1.pdf";
    QCOMPARE(ReportTargetUrl(pdf).toLocalFile(), QString::fromStdString(pdf));
  }
};

}  // namespace vk

// Creates the QApplication that widgets need and then runs the private slots. The class is
// declared in a .cpp file, so its moc output is included below.
QTEST_MAIN(vk::ReportFormTest)
#include "report_form_test.moc"
