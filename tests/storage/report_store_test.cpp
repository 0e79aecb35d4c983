// Storing reports and their edit history in a real database file, and reading them back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "model/calculating.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/log_capture.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The document behind most tests here. Its total is 3 x 100 + 4 x 50 = 500, the 500.0 expected in
// the amount column; the last argument of DenomItem does not enter it. The note mixes a CR LF
// break with Polish letters so that a change of either on the way to the file and back shows up.
// The time differs from the fixture's clock, which tells the two apart in the date column.
TCalculating MakeReport(const std::string& mode = "Mix", const std::string& currency = "PLN") {
  TCalculating r;
  r.data.mode = mode;
  r.data.currency = currency;
  r.data.items = {test::DenomItem("100", "3", "2"), test::DenomItem("50", "4", "0")};
  r.note = "pierwsza linia\r\nzażółć";
  r.time = "2026-03-05T14:07:09.120Z";
  return r;
}

// Runs the store against a new database file for each test. Tests write through store_, then look
// at the raw rows with ReportRow and Count or read the whole document back with Stored, so the
// columns and the document are checked separately.
class ReportStoreTest : public ::testing::Test {
 protected:
  // The numbers 1 and 3 are not user ids. The rows get the ids 1 and 2 in order of insertion,
  // which is why a store by user 2 is later expected to show "Ewa Lis".
  void SetUp() override {
    test::OpenNewDatabase(conn_, dir_.path() / kDatabaseFileName);
    test::AddUserRow(conn_, 1, "Jan", "Kos");
    test::AddUserRow(conn_, 3, "Ewa", "Lis");
    // The lambda reads clock_ through this at each call, so a test moves time for the next store
    // just by assigning the member.
    store_.SetClock([this] { return clock_; });
  }

  // One row of reports as "id_user|date|count_type|isSN|amount|direction|note|currency".
  std::string ReportRow(int32_t id) {
    // In SQL one NULL operand makes the whole concatenation NULL. The user is the one column
    // wrapped in IFNULL because a report without a user is a legal case; a NULL in another column
    // spoils the entire text and fails the comparison.
    TSqlQuery q(conn_);
    q.Open(
        "SELECT IFNULL(id_user, 'NULL') || '|' || date || '|' || count_type || '|' || isSN || "
        "'|' || amount || '|' || direction || '|' || note || '|' || currency FROM reports WHERE "
        "id = ?",
        {int64_t{id}});
    return q.Eof() ? "<none>" : q.AsString(0);
  }
  int64_t Count(const std::string& table) {
    TSqlQuery q(conn_);
    q.Open("SELECT COUNT(*) FROM " + table);
    return q.AsInteger(0);
  }
  std::unique_ptr<TCalculating> Stored(int32_t id) {
    return TDBAdapter::ReportAsObject(query_, id);
  }

  // The order matters: query_ is built on conn_ and store_ on query_. Destruction runs the other
  // way round, so the connection is gone before the directory object that holds its file.
  test::TempDir dir_;
  TSqlConnection conn_;
  TSqlQuery query_{conn_};
  TReportStore store_{query_};
  std::string clock_ = "2026-03-05 14:07:10";
};

// A mode is rewritten when it begins with "nomina" in either case, whatever follows. "Nomin" is
// one letter short and "ANominal" has the word in the wrong place, so both stay as they are, as
// does the empty mode.
TEST(ReportStoreHelpersTest, CountTypeNormalisation) {
  struct Case {
    const char* mode;
    const char* stored;
  } cases[] = {
      {"Nominal", "Nominał"}, {"NOMINAL", "Nominał"},   {"nominały", "Nominał"},
      {"Nominał", "Nominał"}, {"Nomina", "Nominał"},    {"Nomin", "Nomin"},
      {"Mix", "Mix"},         {"ANominal", "ANominal"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizedCountType(c.mode), c.stored) << c.mode;
}

// Each of these Polish letters takes two bytes in UTF-8. The third text has 18 letters in 36
// bytes: a cut after 16 bytes would leave 8 letters, while the expected result keeps 16.
TEST(ReportStoreHelpersTest, FirstCharsCountsCharactersNotBytes) {
  EXPECT_EQ(FirstChars("ABCDEFGHIJKLMNOPQRST", 16), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(FirstChars("PLN", 16), "PLN");
  EXPECT_EQ(FirstChars("ąęćźżółńśĄĘĆŹŻÓŁŃŚ", 16), "ąęćźżółńśĄĘĆŹŻÓŁ");
  EXPECT_EQ(FirstChars("", 16), "");
}

TEST_F(ReportStoreTest, NewReportWithoutUserIsStoredAndListedAsBackgroundMode) {
  TCalculating r = MakeReport("NOMINAL");
  store_.StoreReport(&r, nullptr, kNoUserId, "TfrrMain.EditAndSaveReportInBackground");
  ASSERT_GT(r.id, 0);
  EXPECT_EQ(store_.LastAddedReportId(), r.id);
  // The store writes the normalised mode back into the caller's object, so the object, the row and
  // the stored document agree afterwards.
  EXPECT_EQ(r.data.mode, "Nominał");
  EXPECT_EQ(ReportRow(r.id),
            "NULL|2026-03-05 14:07:10|Nominał|0|500.0|-1|pierwsza linia\r\nzażółć|PLN");

  TSqlQuery list(conn_);
  list.Open(TDaoSqlite::reportListQuery());
  ASSERT_FALSE(list.Eof());
  EXPECT_EQ(list.AsInteger(0), r.id);
  EXPECT_EQ(list.AsString(4), "(tryb w tle)");

  auto stored = Stored(r.id);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, r) << "the document carries its own id and the normalised mode";
}

// An update leaves the columns for user, date, mode and the serial flag as the first store wrote
// them, and takes over amount, direction, note and currency. The document itself is replaced in
// full, so it says "Sodexo" while the mode column still says "Mix".
TEST_F(ReportStoreTest, SecondSaveKeepsIdDateUserAndSerialFlag) {
  TCalculating r = MakeReport("Mix", "ABCDEFGHIJKLMNOPQRST");
  r.serialNo.push_back({"AB1234567", "100", "PLN"});
  store_.StoreReport(&r, nullptr, 1, "TfrrMain.EditAndSaveReport");
  const int32_t id = r.id;
  EXPECT_EQ(ReportRow(id),
            "1|2026-03-05 14:07:10|Mix|1|500.0|-1|pierwsza linia\r\nzażółć|"
            "ABCDEFGHIJKLMNOP");
  // The cut to 16 characters applies to the column of the new row. The document keeps all 20, so
  // nothing is lost for a later edit.
  EXPECT_EQ(Stored(id)->data.currency, "ABCDEFGHIJKLMNOPQRST");

  // Edited later by another user: no serial numbers any more, a voucher value, new remark.
  clock_ = "2026-03-06 09:00:00";
  r.serialNo.clear();
  r.direction = kDirectionPayOut;
  r.note = "po korekcie";
  r.data.mode = "Sodexo";
  r.data.items = {test::DenomItem("BON", "12", "", "600.25")};
  // Set to zero first, or the id left from the insert would hide whether the update touched it.
  store_.ResetLastAddedReportId();
  store_.StoreReport(&r, nullptr, 2, "TfrrMain.EditAndSaveReport");
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(store_.LastAddedReportId(), 0) << "an update is not a new report";
  EXPECT_EQ(ReportRow(id), "1|2026-03-05 14:07:10|Mix|1|600.25|1|po korekcie|ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(Count("reports"), 1);
  EXPECT_EQ(Count("report_details"), 1);
  EXPECT_EQ(*Stored(id), r);
}

TEST_F(ReportStoreTest, ChangeListsWriteOneEditWithItemsInOrder) {
  TCalculating r = MakeReport();
  const std::vector<std::string> none;
  store_.StoreReport(&r, &none, 1, "TfrrMain.EditAndSaveReport");
  EXPECT_EQ(Count("report_changes"), 0);

  // One call makes one row in report_changes and one row per text in report_change_items. The
  // third text holds quotes and a DROP statement and must come back unchanged, which it does only
  // if it is passed as a value and not pasted into the SQL.
  const std::vector<std::string> three = {"Utworzenie raportu", "Zmiana 100: 3 -> 4",
                                          "Uwagi: 'x'; DROP TABLE reports; --"};
  store_.StoreReport(&r, &three, 2, "TfrrMain.EditAndSaveReport");
  EXPECT_EQ(Count("report_changes"), 1);
  TSqlQuery q(conn_);
  std::vector<std::string> items;
  for (q.Open("SELECT chage FROM report_change_items ORDER BY rowid"); !q.Eof(); q.Next())
    items.push_back(q.AsString(0));
  EXPECT_EQ(items, three);
  q.Open(TDaoSqlite::reportHistoryQuery(), {int64_t{r.id}});
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsString(0), "2026-03-05 14:07:10");
  EXPECT_EQ(q.AsString(1), "Ewa Lis");
}

// Two changes in one second: the later one stands above the creation in the history.
TEST_F(ReportStoreTest, HistoryIsNewestFirstAlsoWithinOneSecond) {
  // The clock stands still here, so both edits carry the same date and the date alone cannot order
  // them. Inside one edit the items keep the order they were given in: the list is newest first by
  // edit, not by item.
  TCalculating r = MakeReport();
  const std::vector<std::string> created = {"Utworzenie raportu"};
  store_.StoreReport(&r, &created, 1, "TfrrMain.EditAndSaveReport");
  const std::vector<std::string> edited = {"uwagi", "typ operacji: z wpłata na wypłata"};
  store_.StoreReport(&r, &edited, 2, "TfrrMain.EditAndSaveReport");
  TSqlQuery q(conn_);
  std::vector<std::string> changes;
  for (q.Open(TDaoSqlite::reportHistoryQuery(), {int64_t{r.id}}); !q.Eof(); q.Next())
    changes.push_back(q.AsString(2));
  EXPECT_EQ(changes, (std::vector<std::string>{"uwagi", "typ operacji: z wpłata na wypłata",
                                               "Utworzenie raportu"}));
}

TEST_F(ReportStoreTest, FailedStoreLeavesNothingBehind) {
  TCalculating good = MakeReport();
  store_.StoreReport(&good, nullptr, 1, "TfrrMain.EditAndSaveReport");
  const int32_t lastGood = store_.LastAddedReportId();

  // A voucher line in a banknote mode makes the total unreadable.
  TCalculating bad = MakeReport();
  bad.data.items.push_back(test::DenomItem("BON", "1", ""));
  try {
    store_.StoreReport(&bad, nullptr, 1, "TfrrMain.EditAndSaveReport");
    // FAIL records the failure and returns from the test; it throws nothing here, so the catch
    // block below does not swallow it.
    FAIL() << "no error raised";
  } catch (const std::exception& e) {
    EXPECT_THAT(e.what(), HasSubstr("in method TCalculatingData.TotalAmmount"));
  }
  EXPECT_EQ(bad.id, 0);
  EXPECT_EQ(store_.LastAddedReportId(), lastGood);

  // A failure after the report rows were written, in the change history: the whole report
  // goes, and the rolled-back id is not left pending.
  conn_.Exec(
      "CREATE TRIGGER fail_items BEFORE INSERT ON report_change_items BEGIN "
      "SELECT RAISE(ABORT, 'disk says no'); END");
  TCalculating another = MakeReport();
  const std::vector<std::string> changes = {"Utworzenie raportu"};
  // The trigger strikes at the last kind of row written, when the report and its document are
  // already inserted in the same transaction. The counts of 1 below are the good report alone.
  EXPECT_THROW(store_.StoreReport(&another, &changes, 1, "TfrrMain.EditAndSaveReport"), ESqlError);
  EXPECT_EQ(store_.LastAddedReportId(), lastGood);
  EXPECT_FALSE(conn_.InTransaction());
  EXPECT_EQ(Count("reports"), 1);
  EXPECT_EQ(Count("report_details"), 1);
  EXPECT_EQ(Count("report_changes"), 0);

  // Missing objects.
  try {
    store_.StoreReport(nullptr, nullptr, 1, "x");
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "report object is unassigned");
  }
  try {
    // StoreReport accepts a null list as "no history", but saveReportChanges called directly
    // refuses it. It is run inside RunStoringTransaction so that the error also has to end the
    // transaction.
    store_.RunStoringTransaction("x", [&] { store_.saveReportChanges(1, nullptr, 1); });
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "changesList object is unassigned");
  }
  EXPECT_FALSE(conn_.InTransaction());
}

// Two outcomes a caller must tell apart: an id that does not exist gives a default document, while
// a failed read gives null and a log entry. Neither throws.
TEST_F(ReportStoreTest, ReportAsObjectOfMissingIdOrBrokenDatabase) {
  auto missing = Stored(4711);
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(*missing, TCalculating{});

  test::TLogCapture log;
  conn_.Close();
  EXPECT_EQ(Stored(1), nullptr);
  EXPECT_THAT(log.Errors(), ElementsAre(HasSubstr("TDBAdapter.ReportAsObject")));
}

}  // namespace
}  // namespace vk
