// The HTML summary of reports stored in a real database: the page as a whole, its title word,
// escaping, voucher reports, the produced file and the boxes the window shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "reports/summary_fixture.h"
#include "reports/summary_report.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "users/dm_users.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::BanknoteReport;
using test::Day;
using test::OneDayChoices;
using ::testing::HasSubstr;
using ::testing::Not;

// Raw string literals and the short test texts hold bare line feeds, while the page ends its lines
// with CR LF. A '\r' goes before each '\n', so "a\nb\n" becomes "a\r\nb\r\n". Text that already
// has CR LF must not be passed, as it would come out with two '\r'.
std::string Crlf(const std::string& lines) {
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The moment the fixture's clock gives: it appears in the page as 2026-03-06 08:09:10 and in file
// names as 20260306_080910. The parse result is dereferenced unchecked, so the text must stay a
// valid date and time.
const TLocalDateTime kGenerated = *ParseDbDateTime("2026-03-06 08:09:10");

// GoogleTest builds a new fixture object for each test, so the database, the output folder and the
// list of opened targets start empty every time and no test depends on another.
class SummaryHtmlTest : public ::testing::Test {
 protected:
  SummaryHtmlTest() : db_(dbDir_.path()), users_(db_.Query(), [] { return std::string("S-1"); }) {
    jan_ = db_.AddUser("Jan", "Kos");
    users_.Init();
    outputs_.folder = outDir_.path();
    // With a fixed clock both the heading and the file name can be compared exactly. It also means
    // that a second summary in the same test meets a name already taken.
    outputs_.clock = [] { return kGenerated; };
    // Records the target instead of starting a program. Returning true tells Preview that the
    // target was opened; false would lead to the error box. The lambda holds this, so outputs_
    // must not be used after the fixture is gone.
    outputs_.open = [this](const std::string& target) {
      opened_.push_back(target);
      return true;
    };
  }

  // Runs the preview button; the page without its byte-order mark.
  std::string Page(const TSummaryChoices& choices) {
    const TSummaryOutcome outcome = summary_.Preview(choices, outputs_);
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void. After a
    // failure the rest still runs, so the lines below must cope with a short or empty file.
    EXPECT_EQ(outcome.box, TSummaryBox::None) << outcome.text;
    const std::string bytes = test::ReadFileBytes(outcome.file);
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // substr(3) throws on a string shorter than three bytes; such a file gives an empty page, and
    // the mark check above has already failed the test.
    return bytes.size() < 3 ? std::string() : bytes.substr(3);
  }

  // The lines between the opening of the table body and the end of the page's totals.
  static std::string Body(const std::string& page) {
    const size_t from = page.find("</tr></thead><tbody>\r\n");
    const size_t to = page.find("</tr></tfoot></table>");
    // A page without either marker gives an empty string. A check that some text is absent would
    // pass on it, so such a check needs one for present text beside it.
    if (from == std::string::npos || to == std::string::npos) return {};
    // 22 is the length of the opening marker: 5 + 8 + 7 characters of tags and 2 for CR LF. The
    // result therefore starts at the first row and still holds the total lines, up to the closing
    // marker.
    return page.substr(from + 22, to - from - 22);
  }

  // Counts every entry of the output folder whatever its name, so a result of 0 also shows that no
  // half-written or temporary file was left behind.
  size_t FilesWritten() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(outDir_.path())) ++n;
    return n;
  }

  // Members are built in this order and destroyed in reverse: the database needs its folder, the
  // users need the database's query, and the summary needs both. Moving a line up would hand out
  // something not yet built.
  test::TempDir dbDir_;
  test::TempDir outDir_;
  test::TSummaryDatabase db_;
  TdmUsers users_;
  TReportSummary summary_{db_.Query(), users_};
  TSummaryOutputs outputs_;
  // What outputs_.open was given, in order of the calls; an empty list means that nothing was
  // opened.
  std::vector<std::string> opened_;
  int32_t jan_ = 0;
};

// Five notes of 100 come in and four of 50 go out: rows of 500 and -200 and a total of 300. The
// note counts carry no sign, so the totals show 4 and 5. The newer row stands first, and 10:30:59
// is cut to 10:30, not rounded up.
TEST_F(SummaryHtmlTest, BalanceOfACashInAndACashOutAsAWholePage) {
  const int32_t ewa = db_.AddUser("Ewa & Co", "<Lis>");
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
  db_.Store(BanknoteReport(1, "PLN", {{"50", "4"}}), ewa, "2026-03-05 10:30:59");

  const std::string page = Page(OneDayChoices(true, true));
  // The whole page is fixed here byte for byte, style sheet included, so a change of the page's
  // markup has to be made here too. Polish letters of the fixed labels are numeric references, and
  // the user's name is escaped.
  const std::string expected = Crlf(R"page(<!doctype html>
<html><head><meta charset="utf-8">
<title>Raport operacji kasowej</title>
<style>
@page{size:A4 landscape;margin:14mm}
body{font-family:Arial,sans-serif;margin:24px;color:#111;font-size:12px}
.print-button{margin:0 0 18px;padding:6px 12px}
.report{max-width:980px;margin:0 auto}
h1{font-size:26px;font-weight:400;text-align:center;margin:6px 0 8px}
h2{font-size:26px;font-weight:400;text-align:center;margin:0 0 52px}
.meta{margin:0 0 26px 6px;line-height:1.8}
.meta-label{display:inline-block;width:180px;text-align:right;margin-right:14px}
table{border-collapse:collapse;width:100%;font-size:12px}
th,td{padding:3px 4px;text-align:right;vertical-align:middle}
thead th{border:1px solid #333;font-weight:400}
tbody td{border:0}
tbody tr:last-child td{border-bottom:1px solid #333}
td.left,th.left{text-align:left}
td.center,th.center{text-align:center}
tfoot td{font-weight:700;font-size:16px;padding-top:8px;border:0}
tfoot td.total-label{text-align:right;text-decoration:underline}
@media print{body{margin:0}.print-button{display:none}.report{max-width:none}}
</style></head><body>
<button class="print-button" onclick="window.print()">Drukuj / zapisz jako PDF</button>
<div class="report">
<h1>Raport operacji kasowej</h1>
<h2>BILANS</h2>
<div class="meta">
<div><span class="meta-label">Data wygenerowania raportu:</span>2026-03-06 08:09:10</div>
<div><span class="meta-label">Pozycji na raporcie:</span>2</div>
<div><span class="meta-label">Waluta raportu:</span>Wszystkie</div>
</div>
<table><thead><tr>
<th rowspan="2" class="center">Data operacji</th><th rowspan="2" class="center">Operator</th><th rowspan="2" class="center">Kwota</th><th rowspan="2" class="center">Waluta</th>
<th colspan="6" class="center">Nomina&#322;y</th>
</tr><tr>
<th class="center">10</th>
<th class="center">20</th>
<th class="center">50</th>
<th class="center">100</th>
<th class="center">200</th>
<th class="center">500</th>
</tr></thead><tbody>
<tr>
<td class="left">2026-03-05 10:30</td>
<td class="left">Ewa &amp; Co &lt;Lis&gt;</td>
<td>-200</td>
<td class="center">PLN</td>
<td>0</td>
<td>0</td>
<td>4</td>
<td>0</td>
<td>0</td>
<td>0</td>
</tr>
<tr>
<td class="left">2026-03-05 09:15</td>
<td class="left">Jan Kos</td>
<td>500</td>
<td class="center">PLN</td>
<td>0</td>
<td>0</td>
<td>0</td>
<td>5</td>
<td>0</td>
<td>0</td>
</tr>
</tbody><tfoot><tr>
<td colspan="2" class="total-label">&#321;&#260;CZNIE:</td>
<td>300</td>
<td></td>
<td>0</td>
<td>0</td>
<td>4</td>
<td>5</td>
<td>0</td>
<td>0</td>
</tr></tfoot></table>
</div>
</body></html>
)page");
  EXPECT_EQ(page, expected);
  ASSERT_EQ(opened_.size(), 1u);
  const fs::path file = outDir_.path() / "varnel_raport_20260306_080910.html";
  EXPECT_TRUE(fs::exists(file));
#ifdef _WIN32
  // A Windows path starts with its drive letter, so all three slashes come from the prefix;
  // generic_string turns the backslashes into slashes.
  EXPECT_EQ(opened_[0], "file:///" + file.generic_string());
#else
  // An absolute path already starts with a slash. It is cut off here, otherwise the expected
  // target would have four slashes in a row.
  EXPECT_EQ(opened_[0], "file:///" + file.string().substr(1));
#endif
}

TEST_F(SummaryHtmlTest, CashOutAloneNamesItsTitleAndShowsOnlyCashOuts) {
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
  db_.Store(BanknoteReport(1, "PLN", {{"50", "4"}}), jan_, "2026-03-05 10:30:00");
  // With the cash-in box off, the stored 500 must vanish from the rows and from the item count,
  // which is 1 although two reports lie on that day.
  const std::string page = Page(OneDayChoices(false, true));
  EXPECT_THAT(page, HasSubstr("\r\n<h2>WYP&#321;ATA</h2>\r\n"));
  EXPECT_THAT(page, HasSubstr("Pozycji na raporcie:</span>1</div>"));
  EXPECT_THAT(Body(page), HasSubstr("<td>-200</td>"));
  EXPECT_THAT(Body(page), Not(HasSubstr("<td>500</td>")));

  // A second page from the same summary object and the same clock; Page reads the file named in
  // the outcome, so it does not depend on which name was free.
  EXPECT_THAT(Page(OneDayChoices(true, false)), HasSubstr("\r\n<h2>WP&#321;ATA</h2>\r\n"));
}

TEST_F(SummaryHtmlTest, VoucherReportAddsItsAmountAndNoNotes) {
  db_.Store(test::VoucherReport(0, "Pluxee", "612.50"), jan_, "2026-03-05 09:15:00");
  TSummaryChoices c = OneDayChoices(true, true);
  // The choice is in capitals while the report is built with another letter case. The report is
  // found all the same, and both the heading and the row show the capitals.
  c.currency = "PLUXEE";
  const std::string page = Page(c);
  EXPECT_THAT(page, HasSubstr("Waluta raportu:</span>PLUXEE</div>"));
  // 612.50 rounds half away from zero.
  EXPECT_EQ(Body(page),
            Crlf("<tr>\n<td class=\"left\">2026-03-05 09:15</td>\n<td class=\"left\">Jan Kos</td>\n"
                 "<td>613</td>\n<td class=\"center\">PLUXEE</td>\n"
                 "<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n</tr>\n"
                 "</tbody><tfoot><tr>\n"
                 "<td colspan=\"2\" class=\"total-label\">&#321;&#260;CZNIE:</td>\n"
                 "<td>613</td>\n<td></td>\n"
                 "<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n"));
}

// "Wszystkie" currencies: amounts and notes of PLN, EUR and vouchers are never added into one
// figure; each currency has its total line, named in the currency column, in ascending order.
TEST_F(SummaryHtmlTest, EveryCurrencyHasItsOwnTotalLine) {
  // The sums per currency are 500 - 100 = 400 PLN, 3 x 20 = 60 EUR and 40 in vouchers. The voucher
  // line has zero in all six note columns, since vouchers are no banknotes.
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:00:00");
  db_.Store(BanknoteReport(1, "PLN", {{"50", "2"}}), jan_, "2026-03-05 09:10:00");
  db_.Store(BanknoteReport(0, "EUR", {{"20", "3"}}), jan_, "2026-03-05 09:20:00");
  db_.Store(test::VoucherReport(0, "Pluxee", "40.00"), jan_, "2026-03-05 09:30:00");
  const std::string page = Page(OneDayChoices(true, true));
  // Cut from the end of the rows to the end of the page, so the comparison also fails on an extra
  // total line or on anything after the table.
  const std::string totals = page.substr(page.find("</tbody><tfoot><tr>\r\n"));
  // Builds one expected total line with its line ends already converted, so the result must not go
  // through Crlf again. The currency cell is filled here; on the pages with rows of one currency
  // it is empty.
  const auto line = [](const char* amount, const char* currency, const char* counts) {
    return Crlf(
        std::string("<td colspan=\"2\" class=\"total-label\">&#321;&#260;CZNIE:</td>\n<td>") +
        amount + "</td>\n<td class=\"center\">" + currency + "</td>\n" + counts);
  };
  EXPECT_EQ(totals,
            Crlf("</tbody><tfoot><tr>\n") +
                line("60", "EUR",
                     "<td>0</td>\n<td>3</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n") +
                Crlf("</tr><tr>\n") +
                line("400", "PLN",
                     "<td>0</td>\n<td>0</td>\n<td>2</td>\n<td>5</td>\n<td>0</td>\n<td>0</td>\n") +
                Crlf("</tr><tr>\n") +
                line("40", "PLUXEE",
                     "<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n<td>0</td>\n") +
                Crlf("</tr></tfoot></table>\n</div>\n</body></html>\n"));
}

// Reports of the range stored without a direction (background mode) are not in a summary of
// cash-ins and cash-outs; the page says how many were left out and why. None: no sentence.
TEST_F(SummaryHtmlTest, ReportsWithoutADirectionAreCountedAsLeftOut) {
  // One report has a direction and is the single item on the page. Of the three without one, the
  // two of this day are counted, including the one stored with user 0.
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:00:00");
  db_.Store(BanknoteReport(-1, "PLN", {{"50", "1"}}), jan_, "2026-03-05 10:00:00");
  db_.Store(BanknoteReport(-1, "PLN", {{"50", "1"}}), 0, "2026-03-05 11:00:00");
  db_.Store(BanknoteReport(-1, "PLN", {{"50", "1"}}), jan_, "2026-03-07 11:00:00");  // not in range
  const std::string page = Page(OneDayChoices(true, true));
  EXPECT_THAT(page, HasSubstr("Pozycji na raporcie:</span>1</div>"));
  // The closing tags belong to the expected text: they pin the sentence as the last line of the
  // heading block, right before the table.
  EXPECT_THAT(page, HasSubstr("<div class=\"left-out\">Pominięto raportów bez rodzaju operacji "
                              "(wpłata/wypłata): 2</div>\r\n</div>\r\n<table>"));
  // The same operator, currency and desk choices apply to the count.
  TSummaryChoices euro = OneDayChoices(true, true);
  // Both reports without a direction are in PLN, so with EUR chosen the count is 0 and the
  // sentence goes away.
  euro.currency = "EUR";
  // Without a EUR report the summary would end with the "nothing found" box and there would be no
  // page to look at.
  db_.Store(BanknoteReport(0, "EUR", {{"20", "1"}}), jan_, "2026-03-05 12:00:00");
  EXPECT_THAT(Page(euro), Not(HasSubstr("left-out")));
}

TEST_F(SummaryHtmlTest, UnreadableCountsGiveTheErrorBoxAndNoFile) {
  test::TLogCapture log;
  // The document is stored as raw text, so a count can hold a word in place of a number. The fault
  // shows up when the amount is worked out, not when the report is stored.
  db_.StoreDocument(jan_, "2026-03-05 09:15:00", 0, "PLN",
                    R"({"data":{"mode":"Nominał","currency":"PLN",)"
                    R"("items":[{"denom":"100","fit":"pięć","unfit":"0","amount":"0"}]}})");
  const TSummaryOutcome outcome = summary_.Preview(OneDayChoices(true, true), outputs_);
  EXPECT_EQ(outcome.box, TSummaryBox::Error);
  // The box text has two parts: the fixed sentence, then on a new line the message of the fault
  // with the offending value in it.
  EXPECT_EQ(outcome.text,
            "Nie udało się wygenerować lub otworzyć raportu.\r\n'pięć' is not a valid integer "
            "value in method TCalculatingData.TotalAmmount");
  EXPECT_EQ(FilesWritten(), 0u);
  EXPECT_TRUE(opened_.empty());
  // Fatal, because the next line reads the first element and would be out of bounds on an empty
  // list.
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_THAT(log.Errors()[0], HasSubstr("TfrmReport.generateReport - "));
}

TEST_F(SummaryHtmlTest, NothingFoundAndRefusedChoicesSayWhy) {
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
  TSummaryChoices reversed = OneDayChoices(true, true);
  // With the start moved to 6 March the stored report of 5 March no longer fits. This counts as
  // nothing found, not as an error.
  reversed.dateFrom = Day(2026, 3, 6);
  struct Case {
    TSummaryChoices choices;
    const char* text;
  };
  TSummaryChoices noKind = OneDayChoices(false, false);
  TSummaryChoices noId;
  // Switches from a range of days to one report by its id. The id text is left as it was built,
  // which gives the message about the missing id; "999" below is an id that no stored report has.
  noId.rangeReport = false;
  TSummaryChoices unknownId = noId;
  unknownId.reportIdText = "999";
  // The same summary object serves all four cases, so a refusal must leave it ready for the next
  // call. Each case is an Information box, and none may write or open a file.
  for (const Case& c : {Case{reversed, kMsgNothingFound}, Case{noKind, kMsgNoOperationKind},
                        Case{noId, kMsgNoReportId}, Case{unknownId, kMsgNothingFound}}) {
    const TSummaryOutcome outcome = summary_.Preview(c.choices, outputs_);
    EXPECT_EQ(outcome.box, TSummaryBox::Information);
    EXPECT_EQ(outcome.text, c.text);
  }
  EXPECT_EQ(FilesWritten(), 0u);
  EXPECT_TRUE(opened_.empty());
}

TEST_F(SummaryHtmlTest, OneReportByIdKeepsTheCheckBoxTitleAndCurrencyText) {
  // The report is a cash-out in EUR from a day outside the chosen range, yet it is found: with an
  // id, neither the dates nor the cash-in box filter it. Those boxes still give the title, hence
  // the cash-in word above an amount of -60.
  const int32_t id =
      db_.Store(BanknoteReport(1, "EUR", {{"20", "3"}}), jan_, "2025-01-01 00:00:00");
  TSummaryChoices c = OneDayChoices(true, false);
  c.rangeReport = false;
  c.reportIdText = std::to_string(id);
  const std::string page = Page(c);
  EXPECT_EQ(summary_.RepId(), id);
  EXPECT_THAT(page, HasSubstr("<h2>WP&#321;ATA</h2>"));
  EXPECT_THAT(page, HasSubstr("Waluta raportu:</span>Wszystkie</div>"));
  EXPECT_THAT(Body(page), HasSubstr("<td>-60</td>"));
}

TEST_F(SummaryHtmlTest, NoProgramToOpenWithKeepsTheFileAndNamesTheExtension) {
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
  // False means that no program took the file. This replaces the recording function of the
  // fixture, so opened_ stays empty here.
  outputs_.open = [](const std::string&) { return false; };
  const TSummaryOutcome outcome = summary_.Preview(OneDayChoices(true, true), outputs_);
  EXPECT_EQ(outcome.box, TSummaryBox::Error);
  EXPECT_EQ(outcome.text, "Nie udało się wygenerować lub otworzyć raportu.\r\n" VK_SYSTEM_WORD
                          " nie znalazł programu do otwarcia pliku .html.\r\n"
                          "Otwórz go ręcznie: " +
                              outcome.file.string());
  // The outcome carries the file's path even with the Error box, since the text asks the user to
  // open it by hand.
  EXPECT_TRUE(fs::exists(outcome.file));
}

// Stands in for the PDF writer: remembers what it was given and writes nothing.
class TRecordingWriter : public ISummaryWriter {
 public:
  // One entry for each summary. The announced rowCount and the counted rows are kept apart so that
  // a test can compare them, and ended tells that End was reached.
  struct TSeen {
    std::string titleWord;
    int64_t rowCount = 0;
    int64_t rows = 0;
    TAmount total;
    bool ended = false;
  };
  // Keeps a reference to the caller's list, which must outlive the writer. The results can thus be
  // read after the writer itself is gone.
  TRecordingWriter(fs::path file, std::vector<TSeen>& seen) : file_(std::move(file)), seen_(seen) {}
  // Adds the entry that Row and End then change through back(), so Begin has to come first: back()
  // on an empty list is undefined.
  void Begin(const TSummaryHeading& heading, int64_t rowCount) override {
    seen_.push_back(TSeen{heading.titleWord, rowCount, 0, TAmount{}, false});
  }
  void Row(const TSummaryRow&) override { ++seen_.back().rows; }
  void End(const TSummaryTotals& totals) override {
    seen_.back().total = totals.total;
    seen_.back().ended = true;
  }
  const fs::path& File() const override { return file_; }

 private:
  fs::path file_;
  std::vector<TSeen>& seen_;
};

TEST_F(SummaryHtmlTest, PdfFormatHandsTheReportsToThePdfWriter) {
  db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:15:00");
  db_.Store(BanknoteReport(1, "PLN", {{"100", "2"}}), jan_, "2026-03-05 09:15:00");
  std::vector<TRecordingWriter::TSeen> seen;
  std::vector<fs::path> files;
  // The lambda refers to local variables of this test while outputs_ belongs to the fixture, so it
  // may be called no later than the test body.
  outputs_.makePdf = [&](const fs::path& file) {
    files.push_back(file);
    return std::make_unique<TRecordingWriter>(file, seen);
  };
  for (auto [in, out] : {std::pair{true, false}, {false, true}, {true, true}}) {
    TSummaryChoices c = OneDayChoices(in, out);
    c.reportFormat = kFormatPdf;
    summary_.Preview(c, outputs_);
  }
  // Fatal, because the loop below indexes arrays of three elements by the position in seen.
  ASSERT_EQ(seen.size(), 3u);
  const char* words[] = {"WPŁATA", "WYPŁATA", "BILANS"};
  const int64_t counts[] = {1, 1, 2};
  // Five notes of 100 in give 500, two of 100 out give -200, and both together give 300.
  const int64_t totals[] = {500, -200, 300};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].titleWord, words[i]);
    EXPECT_EQ(seen[i].rowCount, counts[i]);
    EXPECT_EQ(seen[i].rows, counts[i]);
    EXPECT_EQ(seen[i].total, TAmount::FromUnits(totals[i]));
    EXPECT_TRUE(seen[i].ended);
  }
  // The clock stands still, so the second and third summaries get the next free names.
  const fs::path pdf = outDir_.path() / "varnel_raport_20260306_080910.pdf";
  const fs::path pdf2 = outDir_.path() / "varnel_raport_20260306_080910_2.pdf";
  const fs::path pdf3 = outDir_.path() / "varnel_raport_20260306_080910_3.pdf";
  // The recording writer creates no file, yet the names differ: a name is taken before the writer
  // gets it.
  EXPECT_EQ(files, (std::vector<fs::path>{pdf, pdf2, pdf3}));
  // A PDF is opened by its plain path, while an HTML page is opened by a file address.
  EXPECT_EQ(opened_, (std::vector<std::string>{pdf.string(), pdf2.string(), pdf3.string()}));
}

// The streamed summary (read on one thread, valued and written on another, documents read
// only in part) against the list of whole report objects, over several batches of every kind of
// report: the same page, byte for byte.
TEST_F(SummaryHtmlTest, StreamedPageIsThePageOfTheWholeList) {
  const int32_t ola = db_.AddUser("Ola", "O'Brien & <Syn>");
  const int32_t zak = db_.AddUser("Żaneta", "Żak");
  test::FillVariedReports(db_, 1600, {jan_, ola, zak});
  users_.Init();
  for (const auto& [in, out] : {std::pair{true, true}, std::pair{false, true}}) {
    const TSummaryChoices choices = OneDayChoices(in, out);
    // The reference result: the whole list is loaded as report objects and turned into a page by
    // BuildHtml, with the same choices and the same moment as the streamed page.
    TCalculatingRptList list;
    ASSERT_GT(loadDataFromDB(db_.Query(), choices, -1, list), 500);
    const TSummaryHeading heading{HtmlTitleWord(SummaryTitleWord(in, out)), choices.currency,
                                  kGenerated};
    const std::string page = Page(choices);
    // EXPECT_EQ would print both pages in full on a difference, which is unreadable with more than
    // 500 rows; a plain truth check keeps the message short.
    EXPECT_TRUE(page == BuildHtml(heading, list)) << "the pages differ";
  }
}

// Rows are valued on another thread while the next ones are read: the first fault in row order
// still decides, whether it is a row that cannot be valued or a batch that cannot be read.
TEST_F(SummaryHtmlTest, FirstFaultInRowOrderDecidesAcrossBatches) {
  // The word in "fit" makes a row that can be read but not valued. The other fault is a time with
  // 99 seconds, which fails already on reading.
  const std::string badCounts =
      R"({"data":{"mode":"Nominał","currency":"PLN","items":[{"denom":"100","fit":"x"}]}})";
  const std::string good =
      R"({"data":{"mode":"Nominał","currency":"PLN","items":[{"denom":"100","fit":"1"}]}})";
  struct Case {
    int badCountsAt;  // position from the newest row
    int badDateAt;
    TSummaryBox box;
  };
  // Rows are taken from the newest on. With the bad count at 700 and the bad date at 1300, the
  // count is met first and gives Error; swapped, the date gives Information. In the last case the
  // fault lies ten rows before the end of 1500, and -1 matches no row.
  for (const Case& c :
       {Case{700, 1300, TSummaryBox::Error}, Case{1300, 700, TSummaryBox::Information},
        Case{1490, -1, TSummaryBox::Error}}) {
    SCOPED_TRACE(c.badCountsAt);
    // A new database for each case, as the bad rows of an earlier case would otherwise decide the
    // result of the next. The output folder is still the fixture's, so FilesWritten covers all
    // cases so far.
    test::TempDir dir;
    test::TSummaryDatabase db(dir.path());
    const int32_t user = db.AddUser("Jan", "Kos");
    // One transaction for all 1500 inserts saves a commit for each row.
    db.Connection().Exec("BEGIN TRANSACTION");
    constexpr int kRows = 1500;
    for (int i = 0; i < kRows; ++i) {
      // Rows stored later count as newer: i = 0 gets position 1499 and i = 1499 gets position 0.
      const int fromNewest = kRows - 1 - i;
      db.StoreDocument(user,
                       fromNewest == c.badDateAt ? "2026-03-05 09:15:99" : "2026-03-05 09:15:00", 0,
                       "PLN", fromNewest == c.badCountsAt ? badCounts : good);
    }
    db.Connection().Exec("COMMIT TRANSACTION");
    // The bad date is still within the day as text, so the count finds every row.
    TdmUsers users(db.Query(), [] { return std::string("S-1"); });
    users.Init();
    TReportSummary summary(db.Query(), users);
    test::TLogCapture log;
    const TSummaryOutcome outcome = summary.Preview(OneDayChoices(true, true), outputs_);
    EXPECT_EQ(outcome.box, c.box) << outcome.text;
    // A batch that cannot be read ends like an empty result for the user; the log line, named
    // after loadDataFromDB, is what tells the two apart.
    if (c.box == TSummaryBox::Information) {
      EXPECT_EQ(outcome.text, kMsgNothingFound);
    }
    EXPECT_EQ(FilesWritten(), 0u);
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_THAT(log.Errors()[0],
                HasSubstr(c.box == TSummaryBox::Error ? "TfrmReport.generateReport - "
                                                      : "TfrmReport.loadDataFromDB - "));
  }
}

TEST(SummaryHtmlUnitsTest, EscapingSignedAmountsAndOpenTargets) {
  // An ampersand is replaced even where it already starts an entity, so escaping twice changes the
  // text again. The apostrophe stays as it is.
  EXPECT_EQ(EscapeHtml("a&b<c>d\"e'f &amp;"), "a&amp;b&lt;c&gt;d&quot;e'f &amp;amp;");

  TCalculating out = BanknoteReport(1, "PLN", {{"100", "2"}});
  EXPECT_EQ(FormatAmount(SignedAmount(out), 0), "-200");
  // The sign comes from the direction alone: a cash-out is negative, and with an unknown direction
  // the same 2 x 100 stays positive.
  out.direction = kDirectionUnknown;
  EXPECT_EQ(FormatAmount(SignedAmount(out), 0), "200");

  // The extension is recognised in capitals too. Backslashes are turned on every platform, and a
  // path that is not HTML comes back unchanged.
  EXPECT_EQ(OpenReportTarget("/tmp/varnel_raport_1.HTML"), "file:///tmp/varnel_raport_1.HTML");
  EXPECT_EQ(OpenReportTarget("C:\\Temp\\r.html"), "file:///C:/Temp/r.html");
  EXPECT_EQ(OpenReportTarget("/tmp/r.pdf"), "/tmp/r.pdf");
  EXPECT_EQ(OpenReportFailureText("/tmp/r.pdf"), VK_SYSTEM_WORD
            " nie znalazł programu do otwarcia pliku .pdf.\r\n"
            "Otwórz go ręcznie: /tmp/r.pdf");
}

// Summary files older than the given moment go; newer ones and other files stay.
TEST(SummaryHtmlUnitsTest, OldSummaryFilesAreRemovedFromTheTemporaryFolder) {
  test::TempDir dir;
  const auto now = fs::file_time_type::clock::now();
  // A file has to match in name, extension and age to be removed: the old text file shares the
  // prefix and the other old page shares the extension, and both stay.
  const struct {
    const char* name;
    bool old;
    bool stays;
  } files[] = {
      {"varnel_raport_20260101_080000.html", true, false},
      {"varnel_raport_20260101_080000_2.pdf", true, false},
      {"varnel_raport_20260304_080000.html", false, true},
      {"varnel_raport_notes.txt", true, true},
      {"other_20260101.html", true, true},
  };
  for (const auto& f : files) {
    test::WriteFileBytes(dir.path() / f.name, "x");
    // The time is set after the content is written, because writing would set it to the present
    // again.
    fs::last_write_time(dir.path() / f.name, f.old ? now - std::chrono::hours(48) : now);
  }
  EXPECT_EQ(RemoveOldSummaryFiles(dir.path(), now - kSummaryFileLife), 2);
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir.path() / f.name), f.stays) << f.name;
  // A folder that does not exist gives 0 and no exception.
  EXPECT_EQ(RemoveOldSummaryFiles(dir.path() / "missing", now), 0);
}

TEST(SummaryHtmlUnitsTest, TwoSummariesInOneSecondGetTwoFiles) {
  test::TempDir dir;
  const TLocalDateTime moment = *ParseDbDateTime("2026-12-31 23:59:58");
  const fs::path first = SaveHtmlToTemp("pierwszy", dir.path(), moment);
  const fs::path second = SaveHtmlToTemp("drugi", dir.path(), moment);
  EXPECT_EQ(first, dir.path() / "varnel_raport_20261231_235958.html");
  EXPECT_EQ(second, dir.path() / "varnel_raport_20261231_235958_2.html");
  EXPECT_EQ(test::ReadFileBytes(first),
            "\xEF\xBB\xBF"
            "pierwszy");
  // The literal is split on purpose: 'd' is a hexadecimal digit, so in one piece it would be read
  // as part of the \xBF escape.
  EXPECT_EQ(test::ReadFileBytes(second),
            "\xEF\xBB\xBF"
            "drugi");
  // The folder is not created on demand; a missing one ends in an exception, and the caller has to
  // deal with it.
  EXPECT_THROW(SaveHtmlToTemp("x", dir.path() / "missing", moment), std::runtime_error);
}

// Whatever another user planted at the name a summary would get is left alone: the summary
// goes to a new file of its own that only the user can read.
TEST(SummaryHtmlUnitsTest, APlantedLinkOrFileAtTheNameIsNeverWrittenThrough) {
  test::TempDir dir;
  const TLocalDateTime moment = *ParseDbDateTime("2026-03-06 08:09:10");
  const fs::path name = dir.path() / "varnel_raport_20260306_080910.html";
#ifndef _WIN32
  // Windows gives a program no links without rights: there the planted file is the case.
  test::WriteFileBytes(dir.path() / "victim", "the user's own file");
  // Opening this name for writing in the usual way would follow the link and overwrite the other
  // file. Its unchanged content below proves that this does not happen.
  fs::create_symlink(dir.path() / "victim", name);
  const fs::path viaLink = SaveHtmlToTemp("strona", dir.path(), moment);
  EXPECT_NE(viaLink, name);
  EXPECT_EQ(test::ReadFileBytes(dir.path() / "victim"), "the user's own file");
  // Removing a link leaves its target in place. The name has to be free again before the second
  // half can put an ordinary file there.
  fs::remove(name);
  fs::remove(viaLink);
#endif

  test::WriteFileBytes(name, "");
  // All rights less the three execute bits: everybody may read and write the planted file, so a
  // lack of rights is not what keeps the summary out of it.
  fs::permissions(name, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                           fs::perms::others_exec));
  const fs::path beside = SaveHtmlToTemp("strona", dir.path(), moment);
  EXPECT_NE(beside, name);
  EXPECT_EQ(fs::file_size(name), 0u) << "the planted file stays empty";
#ifndef _WIN32
  // Reading and writing for the owner and nothing for anybody else. Windows has no such permission
  // bits, so the check is left out there.
  EXPECT_EQ(fs::status(beside).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
}

}  // namespace
}  // namespace vk
