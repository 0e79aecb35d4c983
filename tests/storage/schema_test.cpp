// The database file at start: creation, the upgrade steps and what happens to a damaged file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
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

// The start-up order of the main window: create when missing, open, upgrade.
void StartDatabase(TSqlConnection& conn, TSqlQuery& query, const fs::path& file) {
  // The file must be chosen before the existence test, because creation and opening both take it
  // from the connection. The result of openDatabase is ignored on purpose of this order: the
  // structure check still runs after a failed open and logs its own failure as step 0, which the
  // damaged-file test relies on.
  prepareConnection(conn, file);
  if (!fs::exists(file)) createNewSqlite(conn);
  openDatabase(conn);
  checkDatabaseStructure(query);
}

// Returns the first column of every row as text. NULL becomes a visible mark, so an expectation
// can tell it from an empty string.
std::vector<std::string> Column(TSqlConnection& conn, const std::string& sql) {
  TSqlQuery q(conn);
  std::vector<std::string> out;
  for (q.Open(sql); !q.Eof(); q.Next()) out.push_back(q.IsNull(0) ? "<null>" : q.AsString(0));
  return out;
}

// SQLite keeps no SQL text for the indexes it makes by itself, and a NULL there would wipe out the
// whole line. The fixed sort order makes two dumps comparable as plain strings.
std::string SchemaDump(TSqlConnection& conn) {
  std::string out;
  for (const auto& s : Column(conn,
                              "SELECT type || ' ' || name || ' ' || IFNULL(sql, '') FROM "
                              "sqlite_master ORDER BY type, name"))
    out += s + "\n";
  return out;
}

// The file change counter of the database header: SQLite adds one at every committed write.
uint32_t ChangeCounter(const fs::path& file) {
  // The counter is the four bytes from offset 24 on, highest first: 0, 0, 1, 2 means 258. Each
  // byte is widened to unsigned before the shift, since a large top byte would not fit a signed
  // int. The buffer starts as zeros, so a file that is too short yields 0 for the bytes it lacks.
  std::ifstream in(file, std::ios::binary);
  unsigned char header[28] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  return (uint32_t{header[24]} << 24) | (uint32_t{header[25]} << 16) | (uint32_t{header[26]} << 8) |
         header[27];
}

// Unlike a ready database, this fixture starts with a closed connection and no file. Each test
// decides what lies at file_ before the start-up calls run.
class SchemaTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  fs::path file_ = dir_.path() / kDatabaseFileName;
  TSqlConnection conn_;
  TSqlQuery query_{conn_};
};

TEST(SqlLayerTest, BindsByFirstAppearanceAndReportsSqliteErrors) {
  test::TempDir dir;
  TSqlConnection conn;
  // The second argument allows the file to be created. Opening without it is meant for a file that
  // already exists.
  conn.Open(dir.path() / "x.db", true);
  conn.Exec("CREATE TABLE t (a, b, c)");
  TSqlQuery q(conn);
  // :a is used twice but is one parameter; :b comes second by first appearance.
  q.ExecSQL("INSERT INTO t (a, b, c) VALUES (:a, :b, :a || 'x')", {std::string("one"), int64_t{2}});
  q.Open("SELECT a, b, c, NULL AS n FROM t");
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsString(0), "one");
  EXPECT_EQ(q.AsInteger(1), 2);
  // Field names are matched without regard to case; an unknown name gives -1 and no exception.
  EXPECT_EQ(q.AsString(q.FieldIndex("C")), "onex");
  EXPECT_TRUE(q.IsNull(3));
  EXPECT_EQ(q.FieldIndex("missing"), -1);
  q.Next();
  EXPECT_TRUE(q.Eof());

  try {
    q.ExecSQL("INSERT INTO nosuch VALUES (1)");
    FAIL() << "no error raised";
  } catch (const ESqlError& e) {
    EXPECT_THAT(e.what(), HasSubstr("no such table: nosuch"));
  }
  // A parameter without a value is an error. Plain SQLite would bind NULL to it and insert the
  // row.
  EXPECT_THROW(q.ExecSQL("INSERT INTO t (a) VALUES (:a)", {}), ESqlError);
  EXPECT_FALSE(q.Active());
  // A second statement is refused, not silently dropped.
  EXPECT_THROW(q.ExecSQL("DELETE FROM t; DROP TABLE t"), ESqlError);
  // A closing semicolon followed by blanks does not count as a second statement. The condition
  // matches no row, so the count of 1 below also proves that the refused "DELETE FROM t" above
  // never ran its first half.
  q.ExecSQL("DELETE FROM t WHERE a = 'none';  ");
  q.Open("SELECT COUNT(*) FROM t");
  EXPECT_EQ(q.AsInteger(0), 1);
}

// A new file goes through the creation list and then the same upgrade steps as an old one, so the
// structure checked here is the sum of both. Running the start again on the same file has to leave
// every schema entry as it was, since the steps run at each start.
TEST_F(SchemaTest, FreshStartBuildsFullStructureAndSecondStartChangesNothing) {
  test::TLogCapture log;
  StartDatabase(conn_, query_, file_);
  EXPECT_THAT(log.Texts(llInfo), ::testing::Contains(HasSubstr("creted new database structure")));
  EXPECT_TRUE(log.Texts(llError).empty());
  EXPECT_FALSE(fs::exists(NewDatabaseScratchFile(file_)));

  EXPECT_THAT(
      Column(conn_,
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
             "LIKE 'sqlite_%' ORDER BY name"),
      ElementsAre("count_type_mark", "report_change_items", "report_changes", "report_details",
                  "report_serials", "report_serials_mark", "report_serials_recent", "reports",
                  "rt_groups", "suspect_serials", "users"));
  EXPECT_THAT(Column(conn_, "SELECT id || '=' || descr FROM rt_groups ORDER BY id"),
              ElementsAre("1=Administrator", "2=Skarbnik", "3=Kasjer"));
  EXPECT_THAT(Column(conn_, "SELECT type FROM pragma_table_info('users') WHERE name = 'SID'"),
              ElementsAre("TEXT"));
  EXPECT_THAT(Column(conn_, "SELECT COUNT(*) FROM users"), ElementsAre("0"));
  // The prefix keeps out the indexes SQLite creates by itself for keys, whose names start
  // differently.
  EXPECT_THAT(
      Column(conn_,
             "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
             "'idx_%' ORDER BY name"),
      ElementsAre("idx_report_change_items_id_report_change", "idx_report_changes_id_report",
                  "idx_report_details_id_report", "idx_report_serials_id_report",
                  "idx_report_serials_serial_no", "idx_reports_spool_key"));
  EXPECT_THAT(
      Column(conn_, "SELECT type FROM pragma_table_info('reports') WHERE name = 'spool_key'"),
      ElementsAre("TEXT"));
  // This setting belongs to the connection and not to the file, so it has to be read on the
  // connection that went through openDatabase.
  EXPECT_THAT(Column(conn_, "PRAGMA synchronous"), ElementsAre("2"));  // FULL
  EXPECT_THAT(Column(conn_, "PRAGMA journal_mode"), ElementsAre("delete"));

  const std::string before = SchemaDump(conn_);
  conn_.Close();
  StartDatabase(conn_, query_, file_);
  EXPECT_EQ(SchemaDump(conn_), before);
  EXPECT_TRUE(log.Texts(llError).empty());
}

// The block around the old connection closes it before the start. The rows get ascending ids in
// the order of the list, so the expected modes can be read against it one by one: the first four
// are rewritten or already right, the last four are left alone.
TEST_F(SchemaTest, OldFileGetsSidColumnAndNormalisedModes) {
  {
    // A file of an earlier installation: the creation list only, no SID column yet.
    TSqlConnection old;
    old.Open(file_, true);
    for (const auto& sql : TDaoSqlite::newStructure()) old.Exec(sql);
    test::AddUserRow(old, 1, "Jan", "Kos");
    for (const char* mode :
         {"Nominal", "Nominały", "NOMINAL", "Nominał", "Mix", "Sodexo", "Nomin", "ANominal"}) {
      old.Exec(std::string("INSERT INTO reports (count_type) VALUES ('") + mode + "')");
    }
  }
  StartDatabase(conn_, query_, file_);
  EXPECT_THAT(Column(conn_, "SELECT count_type FROM reports ORDER BY id"),
              ElementsAre("Nominał", "Nominał", "Nominał", "Nominał", "Mix", "Sodexo", "Nomin",
                          "ANominal"));
  EXPECT_THAT(Column(conn_,
                     "SELECT name || ',' || surname || ',' || password || ',' || "
                     "IFNULL(SID, '<null>') FROM users"),
              ElementsAre("Jan,Kos,H,<null>"));
  // The wait after wrong passwords is kept with the account; an old account has none.
  EXPECT_THAT(Column(conn_,
                     "SELECT login_failures || ',' || login_first_failure || ',' || "
                     "login_locked_until FROM users"),
              ElementsAre("0,0,0"));
}

TEST_F(SchemaTest, LaterStartsNormaliseNewRowsAndWriteNothingWithoutThem) {
  StartDatabase(conn_, query_, file_);
  // Rows an earlier installation sharing the file wrote after this start.
  conn_.Exec("INSERT INTO reports (count_type) VALUES ('Nominal'), ('Mix')");
  conn_.Close();
  StartDatabase(conn_, query_, file_);
  EXPECT_THAT(Column(conn_, "SELECT count_type FROM reports ORDER BY id"),
              ElementsAre("Nominał", "Mix"));
  // SQLite folds the case of ASCII letters only. The Polish capital here comes after the ASCII
  // part "NOMINA", so the row is still recognised.
  conn_.Exec("INSERT INTO reports (count_type) VALUES ('NOMINAŁY')");
  conn_.Close();
  StartDatabase(conn_, query_, file_);
  EXPECT_THAT(Column(conn_, "SELECT count_type FROM reports ORDER BY id"),
              ElementsAre("Nominał", "Mix", "Nominał"));

  // By now no row is left to rewrite. The connection is closed before both readings, so each one
  // sees the file at rest. An unchanged counter means that the start committed no write at all,
  // not merely that the rows look the same.
  conn_.Close();
  const uint32_t before = ChangeCounter(file_);
  StartDatabase(conn_, query_, file_);
  conn_.Close();
  EXPECT_EQ(ChangeCounter(file_), before) << "a start with nothing new wrote to the file";
}

// A file of an earlier installation: the creation list only, one user and one report in a mode
// the normalisation rewrites.
void WriteOldFile(const fs::path& file) {
  // The connection is local and closes on return, so the caller finds the file free of locks.
  TSqlConnection old;
  old.Open(file, true);
  for (const auto& sql : TDaoSqlite::newStructure()) old.Exec(sql);
  test::AddUserRow(old, 1, "Jan", "Kos");
  old.Exec("INSERT INTO reports (count_type) VALUES ('Nominal')");
}

// Stores one report under a spool key, which needs the spool_key column. An exception is turned
// into a recorded failure with its text, so a caller that expects true gets the reason as well as
// a false.
bool StoreOne(TReportStore& store) {
  TCalculating report = test::BanknoteReport(0, "PLN", {{"100", "3"}});
  try {
    return store.StoreSpooledReport(&report, nullptr, 1, "key-1", "Test.store");
  } catch (const std::exception& e) {
    ADD_FAILURE() << e.what();
    return false;
  }
}

// An optional step that fails (here the normalisation of old rows) leaves the later optional
// ones for the next start, never the ones that storing needs.
TEST_F(SchemaTest, TheStepsThatStoringNeedsRunAfterAFailedOptionalOne) {
  WriteOldFile(file_);
  {
    TSqlConnection old;
    old.Open(file_);
    // The trigger rejects the update of the old 'Nominal' row, which makes the normalisation fail
    // while the file stays usable for everything else.
    old.Exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON reports WHEN OLD.count_type = 'Nominal' BEGIN "
        "SELECT RAISE(ABORT, 'no'); END");
  }
  test::TLogCapture log;
  prepareConnection(conn_, file_);
  openDatabase(conn_);
  const TStructureCheck check = checkDatabaseStructure(query_);
  // Step 1 is the normalisation. The result reports it as failed and the database as ready for
  // storing at the same time; the two answers are independent.
  EXPECT_EQ(check.failedStep, 1);
  EXPECT_TRUE(check.readyForStoring);
  EXPECT_THAT(log.Texts(llError), ElementsAre("TfrrMain.checkDatabaseStructure - Step=1"));
  TReportStore store(query_);
  EXPECT_TRUE(StoreOne(store));
}

// A database held by another program during the start: the steps that storing needs fail then
// and are run again before the next store, which goes through once the database is free.
TEST_F(SchemaTest, TheStepsThatStoringNeedsAreRetriedBeforeAStore) {
  WriteOldFile(file_);
  prepareConnection(conn_, file_);
  openDatabase(conn_);
  // A short wait in milliseconds, so the check gives up on the held lock quickly and the test does
  // not sit out the normal timeout.
  conn_.SetBusyTimeout(20);
  TSqlConnection other;
  other.Open(file_);
  // BEGIN IMMEDIATE takes the write lock at once without changing anything. Others can still read,
  // but each attempt to write ends with "locked" until the ROLLBACK.
  other.Exec("BEGIN IMMEDIATE");
  const TStructureCheck check = checkDatabaseStructure(query_);
  EXPECT_FALSE(check.readyForStoring);
  EXPECT_THAT(check.failure, HasSubstr("locked"));
  other.Exec("ROLLBACK");

  TReportStore store(query_);
  int repairs = 0;
  // The store calls this before writing. Returning true tells it the structure is complete, after
  // which it does not ask again: the second store below leaves the counter at 1.
  store.SetStructureRepair([&] {
    ++repairs;
    EnsureStoringStructure(query_);
    return true;
  });
  EXPECT_TRUE(StoreOne(store));
  EXPECT_THAT(Column(conn_, "SELECT spool_key FROM reports WHERE spool_key IS NOT NULL"),
              ElementsAre("key-1"));
  TCalculating second = test::BanknoteReport(0, "PLN", {{"50", "1"}});
  store.StoreReport(&second, nullptr, 1, "Test.store");
  EXPECT_EQ(repairs, 1) << "once through, not run again";
}

TEST_F(SchemaTest, FailedCreationLeavesNoDatabaseFile) {
  prepareConnection(conn_, file_);
  std::vector<std::string> statements = TDaoSqlite::newStructure();
  // The broken statement goes in after five good ones, so the creation fails with tables already
  // made and there is something to clean up.
  statements.insert(statements.begin() + 5, "CREATE TABLE broken (");
  EXPECT_THROW(CreateDatabaseFile(conn_, statements), ESqlError);
  EXPECT_FALSE(conn_.IsOpen());
  // The connection is closed but still knows its file, so a caller can report or retry it. The
  // directory is checked as a whole, which covers a left-over journal too.
  EXPECT_EQ(conn_.File(), file_);
  EXPECT_TRUE(fs::is_empty(dir_.path())) << "scratch or target left behind";

  // The next start is then a normal first start.
  StartDatabase(conn_, query_, file_);
  EXPECT_THAT(Column(conn_, "SELECT COUNT(*) FROM rt_groups"), ElementsAre("3"));
}

// SQLite would by default create a missing file on open and leave an empty database behind. Here
// the open fails with false and a log entry, and the decision to create stays with the caller.
TEST_F(SchemaTest, OpeningNeverCreatesAMissingFile) {
  test::TLogCapture log;
  prepareConnection(conn_, file_);
  EXPECT_FALSE(openDatabase(conn_));
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_THAT(log.Texts(llError), ElementsAre(HasSubstr("TfrrMain.openDatabase - ")));
}

TEST_F(SchemaTest, CreationNeverReplacesAnExistingFile) {
  test::WriteFileBytes(file_, "keep me");
  prepareConnection(conn_, file_);
  EXPECT_THROW(createNewSqlite(conn_), ESqlError);
  EXPECT_EQ(test::ReadFileBytes(file_), "keep me");
}

TEST_F(SchemaTest, DamagedFileIsLoggedAndLeftAlone) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string garbage(4096, '\x5a');
  // A valid SQLite file begins with these 15 characters and a zero byte. The literal does not
  // bring its zero into the string, so it is added by hand. With 200 more bytes the file has 216:
  // it passes for a database at first sight but its header makes no sense.
  std::string torn = "SQLite format 3";
  torn.push_back('\0');
  torn += std::string(200, '\x01');
  // An empty file is what an interrupted creation of earlier versions left behind.
  for (const Case& c : {Case{"garbage", garbage}, Case{"torn header", torn}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    test::TLogCapture log;
    test::WriteFileBytes(file_, c.bytes);
    // The file exists in all three cases, even with no bytes in it, so StartDatabase skips
    // creation. SQLite itself takes an empty file for a valid empty database, hence openDatabase
    // has to reject that case on its own.
    StartDatabase(conn_, query_, file_);
    const auto errors = log.Texts(llError);
    EXPECT_THAT(errors, ::testing::Contains(HasSubstr("TfrrMain.openDatabase")));
    EXPECT_THAT(errors, ::testing::Contains(HasSubstr("TfrrMain.checkDatabaseStructure - Step=0")));
    // The handle is released before the bytes are compared and before the next case writes the
    // same file.
    conn_.Close();
    EXPECT_EQ(test::ReadFileBytes(file_), c.bytes);
    EXPECT_FALSE(fs::exists(NewDatabaseScratchFile(file_)));
  }
}

TEST_F(SchemaTest, GridQueriesRunOnTheStructure) {
  StartDatabase(conn_, query_, file_);
  // Exec takes a whole script, unlike ExecSQL of a query. The rows go in after the start, so the
  // mode 'Nominal' is not normalised in the table; the list is still expected to show "Nominał",
  // so the query maps it itself. The second report has no user, date, amount or currency, which
  // tests how the grid copes with NULL.
  conn_.Exec(
      "INSERT INTO users (id_group, name, surname, password, dt_add, active, id_softnet) VALUES "
      "(3, 'Anna', 'Nowak', 'H', '2026-01-02 03:04:05', 1, 'S1');"
      "INSERT INTO reports (id_user, date, count_type, isSN, amount, direction, note, currency) "
      "VALUES (1, '2026-01-02 03:04:05', 'Nominal', 1, 150.5, 1, 'uwaga', 'PLN');"
      "INSERT INTO reports (id_user, count_type, isSN, direction) VALUES (NULL, 'Mix', 0, 0);"
      "INSERT INTO report_details VALUES (1, '{}'), (2, '{}');"
      "INSERT INTO report_changes (id_report, id_user, date) VALUES (1, 1, '2026-01-02 03:04:06');"
      "INSERT INTO report_change_items VALUES (1, 'Utworzenie raportu');");
  TSqlQuery q(conn_);
  q.Open(TDaoSqlite::reportListQuery());
  std::vector<std::string> names;
  for (int i = 0; i < q.FieldCount(); ++i) names.push_back(q.FieldName(i));
  EXPECT_THAT(names,
              ElementsAre("Numer", "Kwota", "Waluta", "Data i godzina", "Operator", "Operacja",
                          "Tryb liczenia", "Nr ser.", "Uwagi", "Zastrzeżone", "Stanowisko"));
  // The report stored in background mode is listed too, newest first.
  ASSERT_FALSE(q.Eof());
  // Direction 0 is shown as "wpłata" and 1 as "wypłata". The report without a user must not drop
  // out of the list for want of a matching user row.
  EXPECT_EQ(q.AsInteger(0), 2);
  EXPECT_EQ(q.AsString(4), "(tryb w tle)");
  EXPECT_EQ(q.AsString(5), "wpłata");
  q.Next();
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsInteger(0), 1);
  EXPECT_EQ(q.AsString(4), "Anna Nowak");
  EXPECT_EQ(q.AsString(5), "wypłata");
  EXPECT_EQ(q.AsString(6), "Nominał");
  EXPECT_EQ(q.AsString(7), "Tak");
  q.Next();
  EXPECT_TRUE(q.Eof());
  q.Open(TDaoSqlite::reportListCount());
  EXPECT_EQ(q.AsInteger(0), 2);
  // One page from either end, and from a known report on.
  const auto ids = [&q](const std::string& sql, std::vector<TSqlValue> params) {
    std::vector<int64_t> out;
    for (q.Open(sql, params); !q.Eof(); q.Next()) out.push_back(q.AsInteger(0));
    return out;
  };
  // The first flag means newest first, the second means starting at a given report, which then
  // comes first among the parameters; limit and offset follow. With reports 2 and 1, limit 1 and
  // offset 1 skip 2 and return 1.
  EXPECT_THAT(ids(TDaoSqlite::reportListPage(true, false), {int64_t{1}, int64_t{1}}),
              ElementsAre(1));
  EXPECT_THAT(ids(TDaoSqlite::reportListPage(false, false), {int64_t{5}, int64_t{0}}),
              ElementsAre(1, 2));
  // The starting report is included. Going down from 1 there is only 1 itself, and going up from 2
  // there is only 2.
  EXPECT_THAT(ids(TDaoSqlite::reportListPage(true, true), {int64_t{1}, int64_t{5}, int64_t{0}}),
              ElementsAre(1));
  EXPECT_THAT(ids(TDaoSqlite::reportListPage(false, true), {int64_t{2}, int64_t{5}, int64_t{0}}),
              ElementsAre(2));

  q.Open(TDaoSqlite::usersGridQuery());
  EXPECT_EQ(q.AsString(1), "Kasjer");
  EXPECT_EQ(q.AsString(6), "Tak");
  q.Open(TDaoSqlite::reportHistoryQuery(), {int64_t{1}});
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsString(1), "Anna Nowak");
  EXPECT_EQ(q.AsString(2), "Utworzenie raportu");
  // The report without a currency adds no empty entry to the list.
  EXPECT_THAT(Column(conn_, TDaoSqlite::getCurrencues()), ElementsAre("PLN"));
}

}  // namespace
}  // namespace vk
