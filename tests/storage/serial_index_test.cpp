// The serial-number index in a real database: kept in step with stored and edited reports,
// filled once when an older database is upgraded, and searched by number and pattern.
#include "storage/serial_index.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A small valid document: one piece of 100. Only the serial numbers and the machine vary, as these
// are what the index and the hits are about.
TCalculating Report(std::vector<TCalculatingSerialNo> serials, const std::string& machine = "M1") {
  TCalculating r;
  r.data.mode = "Mix";
  r.data.currency = "PLN";
  r.data.items = {{{"1", "0", "100"}, "100"}};
  r.header.machineId = machine;
  r.serialNo = std::move(serials);
  return r;
}

// An empty text leaves the currency or date filter out, and -1 means reports of all users. A test
// names just the filters it is about.
TSerialSearch Search(const std::string& pattern, const std::string& currency = "",
                     const std::string& from = "", const std::string& to = "", int32_t user = -1) {
  TSerialSearch s;
  s.pattern = pattern;
  s.currency = currency;
  s.dateFrom = from;
  s.dateTo = to;
  s.onlyUserId = user;
  return s;
}

// Numbers can be found in three places: report_serials, the smaller report_serials_recent, and
// documents not yet indexed. Indexed and Find go through SearchSerials and see them all, while
// Scalar counts the rows of one table. Tests choose between them depending on whether they check
// the result or where it is kept.
class SerialIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenNewDatabase(conn_, dir_.path() / kDatabaseFileName);
    test::AddUserRow(conn_, 1, "Jan", "Kos");
    test::AddUserRow(conn_, 3, "Ewa", "Lis");
  }

  // The report is taken by value, so the caller's object never learns its id and each call makes a
  // new report. Tests that edit call StoreReport on their own object instead. The clock copies the
  // time because the lambda stays in the store after this call.
  int32_t Store(TCalculating r, int32_t user, const std::string& when) {
    store_.SetClock([when] { return when; });
    store_.StoreReport(&r, nullptr, user, "test");
    return r.id;
  }

  // The numbers of a report as a search sees them, "position:currency/denom/serial".
  std::vector<std::string> Indexed(int32_t id) {
    std::vector<std::string> rows;
    // The loop binds to a member of the temporary result, which keeps the whole result alive until
    // the loop ends. The position is counted over this report's hits, so it shows their order and
    // not a stored value.
    for (const TSerialHit& h : SearchSerials(conn_, Search("*")).hits) {
      if (h.reportId != id) continue;
      rows.push_back(std::to_string(rows.size() + 1) + ":" + h.currency + "/" + h.denom + "/" +
                     h.serialNo);
    }
    return rows;
  }
  int64_t Scalar(const std::string& sql) {
    TSqlQuery q(conn_);
    q.Open(sql);
    return q.AsInteger(0);
  }
  // Report ids and numbers of a search, in hit order.
  std::vector<std::string> Find(TSerialSearch s) {
    std::vector<std::string> out;
    for (const TSerialHit& h : SearchSerials(conn_, s).hits)
      out.push_back(std::to_string(h.reportId) + ":" + h.serialNo);
    return out;
  }

  test::TempDir dir_;
  TSqlConnection conn_;
  TSqlQuery query_{conn_};
  TReportStore store_{query_};
};

// A program left running for weeks: past the bound of documents waiting for the index, each
// store indexes a few of the oldest ones, so the backlog stays at the bound and no store stalls
// on thousands; a search finds the numbers either way.
TEST_F(SerialIndexTest, StoresPastTheBacklogBoundIndexAFewOldestDocuments) {
  const int32_t first = Store(Report({{"AA0000001", "100", "PLN"}}), 1, "2026-01-01 10:00:00");
  // The mark is the highest report id the big table has taken in. Reports above it are still
  // waiting, and the distance to the newest id is the backlog.
  const int64_t mark = Scalar("SELECT MAX(id_report) FROM report_serials_mark");
  // Five thousand more documents since the mark, as a long run leaves them.
  conn_.Exec("BEGIN");
  // Rows are inserted directly, past the store, so nothing indexes them. All 5000 get a copy of
  // the first document, so with the first report 5001 documents hold the number AA0000001.
  conn_.Exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
      "INSERT INTO reports (id_user, date, count_type) SELECT 1, '2026-01-02 10:00:00', 'Mix' "
      "FROM n");
  conn_.Exec(
      "INSERT INTO report_details (id_report, data) SELECT r.id, d.data FROM reports r, "
      "report_details d WHERE d.id_report = " +
      std::to_string(first) + " AND r.id > " + std::to_string(first));
  conn_.Exec("COMMIT");
  ASSERT_LT(mark, first) << "the first report waits for the index";

  int32_t last = 0;
  for (int i = 0; i < 3; ++i)
    last = Store(Report({{"BB000000" + std::to_string(i), "50", "PLN"}}), 1, "2026-01-03 10:00:00");
  const int64_t moved = Scalar("SELECT MAX(id_report) FROM report_serials_mark");
  EXPECT_GT(moved, mark);
  EXPECT_LT(moved - mark, 20) << "one store indexed the whole backlog";
  EXPECT_LE(last - moved, 5001) << "the backlog grew past its bound";
  // Every report from the first up to the mark holds the number once. With the mark at first + 5
  // that makes 6 rows; fewer would mean a skipped document, more a document indexed twice.
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM report_serials WHERE serial_no = 'AA0000001' AND "
                   "id_report <= " +
                   std::to_string(moved)),
            moved - first + 1);
  EXPECT_THAT(Find(Search("BB0000002")), ElementsAre(std::to_string(last) + ":BB0000002"));
  TSerialSearch all = Search("AA0000001");
  // The limit is raised above 5001, or the search would cut the result before the count proves
  // anything.
  all.limit = 6000;
  EXPECT_EQ(SearchSerials(conn_, all).hits.size(), 5001u);
}

TEST_F(SerialIndexTest, StoringFillsTheIndexAndAnEditReplacesTheReportsNumbers) {
  // The first number is typed with blanks and in lower case. The index holds it trimmed and in
  // capitals, while the test's later searches use the clean form.
  TCalculating r = Report({{" ab1234567 ", "100", "PLN"}, {"CD7654321", "200", "PLN"}});
  store_.StoreReport(&r, nullptr, 1, "test");
  EXPECT_THAT(Indexed(r.id), ElementsAre("1:PLN/100/AB1234567", "2:PLN/200/CD7654321"));
  // Found by the number as typed, though the document holds it in lower case with blanks.
  EXPECT_THAT(Find(Search("AB1234567")), ElementsAre(std::to_string(r.id) + ":AB1234567"));
  EXPECT_THAT(Find(Search("AB12*")), ElementsAre(std::to_string(r.id) + ":AB1234567"));
  const int32_t other = Store(Report({{"ZZ0000001", "50", "EUR"}}), 1, "2026-01-01 10:00:00");

  // r kept its id from the first store, so this is an edit. The old numbers must go, also when the
  // new list is empty, or searches would find notes the report no longer has.
  r.serialNo = {{"EF0000001", "500", "PLN"}};
  store_.StoreReport(&r, nullptr, 1, "test");
  EXPECT_THAT(Indexed(r.id), ElementsAre("1:PLN/500/EF0000001"));
  r.serialNo.clear();
  store_.StoreReport(&r, nullptr, 1, "test");
  EXPECT_THAT(Indexed(r.id), IsEmpty());
  EXPECT_THAT(Indexed(other), ElementsAre("1:EUR/50/ZZ0000001")) << "other reports untouched";

  // The next start moves what was stored into the big table; an edit then replaces it there.
  checkDatabaseStructure(query_);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM report_serials_recent"), 0);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM report_serials"), 1);
  TCalculating edited = *TDBAdapter::ReportAsObject(query_, other);
  edited.serialNo = {{"YY0000002", "50", "EUR"}};
  store_.StoreReport(&edited, nullptr, 1, "test");
  EXPECT_THAT(Indexed(other), ElementsAre("1:EUR/50/YY0000002"));
}

TEST_F(SerialIndexTest, AFailedStoreLeavesNoIndexRows) {
  TCalculating r = Report({{"AB1234567", "100", "PLN"}});
  r.data.items = {{{"x", "0", "100"}, "100"}};  // TotalAmmount refuses it
  // The amount is worked out from the items, and "x" is no number. The check after the next start
  // shows that no document was left behind from which the index could be filled later.
  EXPECT_ANY_THROW(store_.StoreReport(&r, nullptr, 1, "test"));
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM report_serials_recent"), 0);
  EXPECT_THAT(Find(Search("AB1234567")), IsEmpty());
  checkDatabaseStructure(query_);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM report_serials"), 0);
}

TEST_F(SerialIndexTest, StoredReportCountsItsSuspectNotesAndTheListShowsOnlyNonZero) {
  TSuspectList suspects(conn_);
  // The entry exists before the reports are stored. The match has to work on the normalised
  // number, as the report spells it in lower case.
  suspects.Add(test::SuspectEntry("CD7654321", "PLN", "200", "kradzież"), 1);
  const int32_t hit = Store(Report({{"AB1234567", "100", "PLN"}, {"cd7654321", "200", "PLN"}}), 1,
                            "2026-01-01 10:00:00");
  const int32_t clean = Store(Report({{"AB1234567", "100", "PLN"}}), 1, "2026-01-01 10:00:01");

  TSqlQuery list(conn_);
  list.Open(TDaoSqlite::reportListQuery());
  const int column = list.FieldIndex("Zastrzeżone");
  ASSERT_GE(column, 0);
  std::vector<std::string> cells;
  for (; !list.Eof(); list.Next()) cells.push_back(list.AsString(0) + "=" + list.AsString(column));
  // A count of zero is shown as an empty cell. The clean report is one second younger and
  // therefore stands first.
  EXPECT_THAT(cells, ElementsAre(std::to_string(clean) + "=", std::to_string(hit) + "=1"));
}

TEST_F(SerialIndexTest, Searches) {
  // The three reports are built to sit on the edges of the filters: different users and
  // currencies, the last second of a day, the first second of another, and a number with brackets,
  // which are special characters in SQLite's GLOB.
  const int32_t a = Store(Report({{"AB1234567", "100", "PLN"}, {"AB1299999", "50", "PLN"}}, "KX-A"),
                          1, "2026-02-01 09:00:00");
  const int32_t b = Store(Report({{"AB1234567", "20", "EUR"}, {"XY1234500", "10", "EUR"}}), 2,
                          "2026-03-01 23:59:59");
  const int32_t c = Store(Report({{"QA[12]345", "10", "PLN"}}), kNoUserId, "2026-04-01 00:00:00");
  const std::string A = std::to_string(a) + ":", B = std::to_string(b) + ":",
                    C = std::to_string(c) + ":";
  // Hits come newest report first and, within a report, in the order of its numbers. An exact
  // search does not match part of a number. The end date covers its whole day, so the report of
  // 23:59:59 is in; a plain text comparison with "2026-03-01" would leave it out.
  struct Case {
    const char* name;
    TSerialSearch search;
    std::vector<std::string> found;
  } cases[] = {
      {"exact, newest first", Search("ab1234567"), {B + "AB1234567", A + "AB1234567"}},
      {"exact, no such number", Search("AB123456"), {}},
      {"prefix", Search("AB12*"), {B + "AB1234567", A + "AB1234567", A + "AB1299999"}},
      {"pattern with ?", Search("AB12?4567"), {B + "AB1234567", A + "AB1234567"}},
      {"leading star",
       Search("*345*"),
       {C + "QA[12]345", B + "AB1234567", B + "XY1234500", A + "AB1234567"}},
      {"bracket is no class", Search("QA[12]*"), {C + "QA[12]345"}},
      {"currency", Search("AB1234567", "eur"), {B + "AB1234567"}},
      {"from", Search("AB*", "", "2026-03-01"), {B + "AB1234567"}},
      {"to, whole day",
       Search("*", "", "", "2026-03-01"),
       {B + "AB1234567", B + "XY1234500", A + "AB1234567", A + "AB1299999"}},
      {"a Kasjer's own reports", Search("AB1234567", "", "", "", 2), {B + "AB1234567"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.search), c.found) << c.name;
  // The same once a start has moved the numbers into the big table, and with one report in each.
  checkDatabaseStructure(query_);
  for (const Case& c : cases) EXPECT_EQ(Find(c.search), c.found) << c.name << ", merged";
  // Storing one report again puts its numbers back in the recent table while those of the others
  // stay in the big one. Order and filters must hold across both, and no number may show up twice.
  TCalculating again = *TDBAdapter::ReportAsObject(query_, a);
  store_.StoreReport(&again, nullptr, 1, "test");
  for (const Case& c : cases) EXPECT_EQ(Find(c.search), c.found) << c.name << ", split";

  const TSerialSearchResult hit = SearchSerials(conn_, Search("XY1234500"));
  ASSERT_EQ(hit.hits.size(), 1u);
  EXPECT_EQ(hit.hits[0].dateTime, "2026-03-01 23:59:59");
  EXPECT_EQ(hit.hits[0].operatorName, "Ewa Lis");
  EXPECT_EQ(hit.hits[0].device, "M1");
  EXPECT_EQ(hit.hits[0].denom, "10");
  EXPECT_EQ(SearchSerials(conn_, Search("QA*")).hits.at(0).operatorName, kBackgroundOperator);

  TSerialSearch limited = Search("*");
  // The reports hold five numbers together, so a limit of 2 has to cut the result and say so
  // through truncated.
  limited.limit = 2;
  const TSerialSearchResult cut = SearchSerials(conn_, limited);
  EXPECT_EQ(cut.hits.size(), 2u);
  EXPECT_TRUE(cut.truncated);

  EXPECT_THROW(SearchSerials(conn_, Search("  ")), std::invalid_argument);
  // Dates are compared as text, which works only with padded parts: "2026-3-1" would sort after
  // "2026-12-31". It is refused rather than giving a wrong result.
  EXPECT_THROW(SearchSerials(conn_, Search("AB*", "", "2026-3-1")), std::invalid_argument);
}

// The prefix is the text before the first wildcard, in capitals, and narrows the search even for a
// mixed pattern: "AB?2*" still limits it to numbers starting with AB. Without a prefix every
// number has to be looked at. Repeated stars at the end count as one.
TEST(SerialPatternTest, KindsAndWhetherTheIndexHelps) {
  using K = TSerialPattern::TKind;
  struct Case {
    const char* text;
    K kind;
    const char* prefix;
    bool scansAll;
  } cases[] = {
      {"ab123", K::Exact, "AB123", false},  {"AB12*", K::Prefix, "AB12", false},
      {"AB12**", K::Prefix, "AB12", false}, {"AB?2*", K::Pattern, "AB", false},
      {"*123", K::Pattern, "", true},       {"?B12", K::Pattern, "", true},
  };
  for (const Case& c : cases) {
    const TSerialPattern p = ParseSerialPattern(c.text);
    EXPECT_EQ(p.kind, c.kind) << c.text;
    EXPECT_EQ(p.prefix, c.prefix) << c.text;
    EXPECT_EQ(p.scansAll(), c.scansAll) << c.text;
  }
}

// A database written by an earlier version: no index table, no suspect count, documents of
// both kinds SQLite may or may not read itself.
TEST(SerialIndexUpgradeTest, OlderDatabaseIsIndexedOnceFromItsDocuments) {
  test::TempDir dir;
  TSqlConnection conn;
  // The file is created and opened but the structure check is left out, so it has none of what the
  // upgrade steps add.
  prepareConnection(conn, dir.path() / kDatabaseFileName);
  createNewSqlite(conn);
  ASSERT_TRUE(openDatabase(conn));
  TSqlQuery q(conn);
  // Writes the two rows directly instead of through the store, so no step of storing can index the
  // numbers beforehand.
  const auto addOld = [&](int id, const TCalculating& r) {
    q.ExecSQL(
        "INSERT INTO reports (id, date, count_type, isSN) VALUES (:id, '2025-01-01', 'Mix', 1)",
        {int64_t{id}});
    q.ExecSQL(TDaoSqlite::addNewReportDetail(), {int64_t{id}, ReportToJson(r)});
  };
  addOld(1, Report({{"AB1234567", "100", "PLN"}, {"ab7654321", "200", "PLN"}}));
  TCalculating rawNote = Report({{"CD1111111", "50", "EUR"}});
  // A raw line break inside a string is not valid JSON, so a strict reader refuses this document.
  // Its number must reach the index all the same.
  rawNote.note = "linia\r\ndruga";  // stored documents keep raw line breaks
  addOld(2, rawNote);
  addOld(3, Report({}));
  // Far apart ids: more than one batch.
  addOld(50000, Report({{"EF2222222", "10", "PLN"}}));
  // A text that cannot be read at all must not stop the upgrade. It adds no number but still
  // counts among the documents done.
  q.ExecSQL("INSERT INTO report_details (id_report, data) VALUES (4, 'not json')");

  std::vector<std::pair<int64_t, int64_t>> progress;
  checkDatabaseStructure(q,
                         [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  // Reads the big table itself and not a search, which would also find numbers that were never
  // moved into it.
  const auto rows = [&] {
    std::vector<std::string> out;
    TSqlQuery r(conn);
    for (r.Open("SELECT id_report || ':' || serial_no FROM report_serials ORDER BY id_report, "
                "position");
         !r.Eof(); r.Next())
      out.push_back(r.AsString(0));
    return out;
  };
  const std::vector<std::string> expected = {"1:AB1234567", "1:AB7654321", "2:CD1111111",
                                             "50000:EF2222222"};
  EXPECT_EQ(rows(), expected);
  // The five documents, then one step for each of the two indexes, to the end.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front().first, 5);
  EXPECT_EQ(progress.back().first, progress.back().second);
  // The progress has to rise with each call and end at the total, so a display fed by it never
  // stands still or goes back.
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].first, progress[i - 1].first);

  // The next start finds the table and adds nothing; stores keep it in step from then on.
  progress.clear();
  checkDatabaseStructure(q,
                         [&](int64_t done, int64_t total) { progress.emplace_back(done, total); });
  EXPECT_EQ(rows(), expected);
  // With nothing to index the callback is not called at all, so an ordinary start shows no
  // progress.
  EXPECT_TRUE(progress.empty());
  q.Open("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'report_serials'");
  EXPECT_EQ(q.AsInteger(0), 2);
  q.Close();
}

}  // namespace
}  // namespace vk
