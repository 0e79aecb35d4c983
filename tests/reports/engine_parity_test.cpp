// The same reports stored through the program's own storage code into an SQLite file and into a
// PostgreSQL database read back alike: the grid queries, the documents, the searches and the
// summaries (HTML byte for byte). Also the PostgreSQL schema at start: made twice, and by two
// desks at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "reports/summary_fixture.h"
#include "reports/summary_report.h"
#include "storage/dao.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/serial_index.h"
#include "storage/suspect_list.h"
#include "support/log_capture.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "users/dm_users.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TPostgresServer;

// The tests pick reports by id up to this number, and id 1000 stands for a report that was stored
// twice, so a new value should stay a multiple of 50.
constexpr int kReports = 1000;

// One engine's database with the program's objects on it.
struct TDesk {
  TSqlConnection conn;
  TSqlQuery query{conn};
  TReportStore store{query};
  std::string date;

  TDesk() {
    // The store reads the date through this lambda when it asks for the time, so a caller sets
    // date before storing, and that value becomes the report's time.
    store.SetClock([this] { return date; });
  }
};

// The n-th report of the set: every direction, several currencies and counting modes, notes
// that need quoting, serial numbers on some, background reports without a user, two desks.
TCalculating MakeReport(int n) {
  const char* currencies[] = {"PLN", "EUR", "USD", "PLN", "CHF"};
  // The strings made by std::to_string live until the end of this statement, so their c_str()
  // pointers are valid for the duration of the call and no longer.
  TCalculating r = test::BanknoteReport(n % 3 == 0 ? 1 : 0, currencies[n % 5],
                                        {{"10", n % 2 ? "3" : "0"},
                                         {"20", "1"},
                                         {"50", std::to_string(n % 7).c_str()},
                                         {"100", std::to_string(n % 11).c_str()},
                                         {"200", std::to_string(n % 4).c_str()}});
  if (n % 17 == 0) r.data.mode = "nominal";  // stored as "Nominał"
  if (n % 19 == 0) r.data.mode = "Mix";
  if (n % 13 == 0) r = test::VoucherReport(n % 2, "Pluxee", std::to_string(n) + ".55");
  // Quotes, a backslash, the LIKE wildcards and Polish letters would each show a difference in how
  // an engine binds or returns text.
  r.note = n % 6 == 0 ? "Uwaga 'cytat' \"dwa\" – zażółć %_ \\ " + std::to_string(n) : "";
  if (n % 4 == 0) {
    for (int k = 0; k < 3; ++k) {
      // Lower case and outer spaces are deliberate, since the searches and the suspect list below
      // use AB1012. Report 4 gives ab1012, ab1013 and ab1014; the step of three per report keeps
      // numbers from repeating between reports.
      r.serialNo.push_back({"  ab" + std::to_string(1000 + n * 3 + k) + " ", "50", "PLN"});
    }
  }
  return r;
}

// Spreads the reports over 1 to 9 March, between 08:00 and 17:59. For n = 50 the result is
// 2026-03-06 08:50:50. Dates do not rise with n, and they repeat after 180 reports (n = 1 and n =
// 181 are equal), so an ordering by date differs from one by id and meets ties.
std::string DateOf(int n) {
  char text[32];
  std::snprintf(text, sizeof text, "2026-03-%02d %02d:%02d:%02d", 1 + n % 9, 8 + n % 10, n % 60,
                (n * 7) % 60);
  return text;
}

// Every row of a statement as text, with its column names first.
std::vector<std::vector<std::string>> Rows(TSqlConnection& conn, const std::string& sql,
                                           const std::vector<TSqlValue>& params = {}) {
  TSqlQuery q(conn);
  std::vector<std::vector<std::string>> rows;
  q.Open(sql, params);
  std::vector<std::string> names;
  for (int c = 0; c < q.FieldCount(); ++c) names.push_back(q.FieldName(c));
  rows.push_back(names);
  for (; !q.Eof(); q.Next()) {
    std::vector<std::string> row;
    for (int c = 0; c < q.FieldCount(); ++c) {
      const TSqlValue v = q.Field(c);
      // The kind of value matters as much as its text (the grid right-aligns numbers).
      const char* kind = std::holds_alternative<std::nullptr_t>(v) ? "null:"
                         : std::holds_alternative<int64_t>(v)      ? "int:"
                         : std::holds_alternative<double>(v)       ? "real:"
                                                                   : "text:";
      // The prefix also keeps NULL apart from empty text, which could otherwise look the same once
      // turned into a string.
      row.push_back(kind + q.AsString(c));
    }
    rows.push_back(row);
  }
  return rows;
}

// Both databases are filled once and shared by the tests of this suite. A test that changed rows
// on one engine alone would make the comparisons after it fail, whatever order they run in.
class EngineParityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TPostgresServer& server = TPostgresServer::Shared();
    // Leaving early keeps the desk pointers null; SetUp checks for that before a test body can use
    // them.
    if (!server.Available() || !server.Running()) return;
    sqlite_ = new TDesk;
    postgres_ = new TDesk;
    sqliteDir_ = new test::TempDir;
    const fs::path file = sqliteDir_->path() / kDatabaseFileName;
    test::OpenNewDatabase(sqlite_->conn, file);
    // Durability is not under test; without it the two engines store at comparable cost.
    sqlite_->conn.Exec("PRAGMA synchronous=OFF");
    const auto connectStart = std::chrono::steady_clock::now();
    test::OpenNewPostgresDatabase(postgres_->conn, server.CreateDatabase("parity"));
    std::cout << "PostgreSQL connect and schema: "
              << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           connectStart)
                     .count()
              << " ms\n";

    for (TDesk* desk : {sqlite_, postgres_}) {
      TSqlQuery& q = desk->query;
      // The values are ready-made SQL fragments, so that the third surname can be a real NULL
      // instead of text. The rows go in in the same order on both sides, which gives the users ids
      // 1 to 3, the ones the reports below refer to.
      for (const char* user : {"'Jan', 'Kos'", "'Anna', 'Zając-Nowak'", "'Piotr', NULL"}) {
        q.ExecSQL(std::string("INSERT INTO users (id_group, name, surname, password, dt_add, "
                              "active, id_softnet) VALUES (3, ") +
                  user + ", 'H', '2026-01-02 03:04:05', 1, 'S1')");
      }
      // Added before the reports, so the entry is already listed when report 4 is stored with "
      // ab1012 " as its first serial number.
      TSuspectList(desk->conn).Add({"AB1012", "PLN", "50", "podejrzany", "", ""}, 1);
    }

    for (TDesk* desk : {sqlite_, postgres_}) {
      const auto start = std::chrono::steady_clock::now();
      for (int n = 1; n <= kReports; ++n) {
        // Built anew for each desk, because the store is handed a pointer to the report and the
        // edit below relies on what the first store left in it.
        TCalculating report = MakeReport(n);
        desk->date = DateOf(n);
        // Multiples of 3 come from KASA-2, about a third of the set, which gives the workstation
        // filter something to leave out.
        desk->store.SetWorkstation(n % 3 == 0 ? "KASA-2" : "KASA-1");
        // Every tenth report has no user and the rest rotate over ids 1 to 3: report 4 belongs to
        // user 2, report 30 to nobody.
        const int32_t user = n % 10 == 0 ? kNoUserId : 1 + n % 3;
        std::vector<std::string> changes;
        if (n % 25 == 0) changes = {"Utworzenie raportu", "Zmiana uwag: 'x' → \"y\""};
        desk->store.StoreReport(&report, changes.empty() ? nullptr : &changes, user, "test");
        // A multiple of 50 is also one of 25 and of 10, so an edited report was first stored with
        // a list of changes and without a user.
        if (n % 50 == 0) {
          // Edited later: the update path and a second history entry.
          report.note = "poprawione " + std::to_string(n);
          // The edit gets a time of its own: report 50 is edited at DateOf(51), 2026-03-07
          // 09:51:57. The same report object is passed again, so the second call updates the row
          // instead of adding one, and user 1 is the editor.
          desk->date = DateOf(n + 1);
          std::vector<std::string> edit{"Zmiana uwag"};
          desk->store.StoreReport(&report, &edit, 1, "test");
        }
      }
      std::cout << (desk == sqlite_ ? "SQLite" : "PostgreSQL") << ": " << kReports
                << " reports stored in "
                << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                       .count()
                << " ms\n";
    }
  }

  static void TearDownTestSuite() {
    // The desks go before the folder, so the SQLite connection is gone by the time its directory
    // is removed. If the set-up left early, the pointers are null and delete does nothing.
    delete sqlite_;
    delete postgres_;
    delete sqliteDir_;
    sqlite_ = postgres_ = nullptr;
    sqliteDir_ = nullptr;
  }

  void SetUp() override {
    VK_REQUIRE_POSTGRES(TPostgresServer::Shared());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the desks
    // without checking them.
    ASSERT_NE(postgres_, nullptr);
  }

  // The statement in each engine's dialect, run on both, must give the same rows.
  // Column names count where a window shows them, not where a caller only reads a number.
  void ExpectSameRows(const std::function<std::string(const TDao&)>& sql,
                      const std::vector<TSqlValue>& params = {}, bool names = true) {
    const auto a = Rows(sqlite_->conn, sql(TDao(TSqlEngine::Sqlite)), params);
    const auto b = Rows(postgres_->conn, sql(TDao(TSqlEngine::Postgres)), params);
    // A difference in size does not stop the comparison; the rows both sides have are still
    // compared, which shows where they first part. The ASSERT in the loop leaves this helper, not
    // the test, so the queries that follow it are still tried.
    EXPECT_EQ(a.size(), b.size()) << sql(TDao(TSqlEngine::Sqlite));
    // Row 0 holds the column names, so starting at 1 leaves them out.
    for (size_t i = names ? 0 : 1; i < std::min(a.size(), b.size()); ++i)
      ASSERT_EQ(a[i], b[i]) << "row " << i << " of " << sql(TDao(TSqlEngine::Sqlite));
  }

  // Static because GoogleTest makes a new fixture object for each test, while the databases must
  // outlast them all.
  static inline TDesk* sqlite_ = nullptr;
  static inline TDesk* postgres_ = nullptr;
  static inline test::TempDir* sqliteDir_ = nullptr;
};

TEST_F(EngineParityTest, GridQueriesGiveTheSameRows) {
  ExpectSameRows([](const TDao& d) { return d.reportListQuery(); });
  // An unnamed count column is called differently by the two engines, so its name is not compared.
  ExpectSameRows([](const TDao& d) { return d.reportListCount(); }, {}, false);
  for (bool fromNewest : {true, false}) {
    ExpectSameRows([&](const TDao& d) { return d.reportListPage(fromNewest, false); },
                   {int64_t{50}, int64_t{120}});
    ExpectSameRows([&](const TDao& d) { return d.reportListPage(fromNewest, true); },
                   {int64_t{500}, int64_t{40}, int64_t{3}});
  }
  ExpectSameRows([](const TDao& d) { return d.usersGridQuery(); });
  ExpectSameRows([](const TDao& d) { return d.getCurrencues(); });
  ExpectSameRows([](const TDao& d) { return d.workstations(); });
  ExpectSameRows([](const TDao& d) { return d.getUsers(true); });
  ExpectSameRows([](const TDao& d) { return d.getGroups(); });
  ExpectSameRows([](const TDao& d) { return d.activeAccountsForGroup(); }, {int64_t{2}});
  ExpectSameRows([](const TDao& d) { return d.activeAccountsForGroup(); }, {int64_t{99}});
  // These reports were stored with a list of changes: 25 once, the other three a second time
  // through the edit.
  for (int64_t id : {25, 50, 100, 1000}) {
    ExpectSameRows([](const TDao& d) { return d.reportHistoryQuery(); }, {id});
  }
  // PostgreSQL folds unquoted names to lower case, so without the quoted alias the column would
  // come back as issn and the names row would differ. The ORDER BY is needed because SQL promises
  // no row order without it.
  ExpectSameRows([](const TDao&) {
    return std::string(
        "SELECT id, id_user, date, count_type, isSN AS \"isSN\", amount, direction, note, "
        "currency, suspect_count, workstation, spool_key FROM reports ORDER BY id");
  });
}

TEST_F(EngineParityTest, DocumentsAreTheSame) {
  ExpectSameRows([](const TDao&) {
    return std::string("SELECT id_report, data FROM report_details ORDER BY id_report");
  });
  // One of each kind: 1 is plain, 4 has serial numbers, 13 is a voucher, 50 was edited, and the
  // last was edited and has serial numbers. Here the stored text is also read back into objects,
  // beyond the raw comparison above.
  for (int32_t id : {1, 4, 13, 50, kReports}) {
    const auto a = TDBAdapter::ReportAsObject(sqlite_->query, id);
    const auto b = TDBAdapter::ReportAsObject(postgres_->query, id);
    ASSERT_TRUE(a && b) << id;
    EXPECT_EQ(ReportToJson(*a), ReportToJson(*b)) << id;
  }
}

TEST_F(EngineParityTest, SerialSearchesAndTheSuspectListAreTheSame) {
  // Flattens a result into strings, with the truncation flag first, so the size is the number of
  // hits plus one and the order of the hits is compared as well.
  const auto hits = [](TSqlConnection& conn, const TSerialSearch& search) {
    const TSerialSearchResult result = SearchSerials(conn, search);
    std::vector<std::string> out{result.truncated ? "truncated" : "complete"};
    for (const TSerialHit& h : result.hits)
      out.push_back(h.dateTime + "|" + h.operatorName + "|" + h.device + "|" +
                    std::to_string(h.reportId) + "|" + h.currency + "|" + h.denom + "|" +
                    h.serialNo);
    return out;
  };
  std::vector<TSerialSearch> searches(6);
  searches[0].pattern = "ab1012";
  searches[1].pattern = "AB10*";
  searches[2].pattern = "A?1*3";
  searches[3].pattern = "AB2*";
  // The set holds 249 numbers beginning with AB2, from reports 336 to 664, so the limit cuts the
  // result and both engines must keep the same five.
  searches[3].limit = 5;
  // Combines a suffix pattern with a date range and a user. Report 136 fits them all: user 2,
  // stored on 2026-03-02, with the number AB1410.
  searches[4].pattern = "*0";
  searches[4].dateFrom = "2026-03-02";
  searches[4].dateTo = "2026-03-04";
  searches[4].onlyUserId = 2;
  // The percent sign and underscore are wildcards to SQL LIKE, so this shows whether both engines
  // treat them alike in a typed pattern.
  searches[5].pattern = "AB%_*";
  for (const TSerialSearch& s : searches) {
    const auto a = hits(sqlite_->conn, s);
    // More than one element means at least one hit, which rules out two engines agreeing on
    // nothing. The percent pattern is allowed to find none.
    EXPECT_GT(a.size(), s.pattern == "AB%_*" ? 0u : 1u) << s.pattern;
    EXPECT_EQ(a, hits(postgres_->conn, s)) << s.pattern;
  }
  const std::vector<TCalculatingSerialNo> probe{{"AB1012", "50", "PLN"}, {"X", "", ""}};
  EXPECT_EQ(TSuspectList(sqlite_->conn).Match(probe), TSuspectList(postgres_->conn).Match(probe));
  // Pins the answer itself, since the line above would also pass if both engines were wrong in the
  // same way. The flags follow the order of the probe.
  EXPECT_EQ(TSuspectList(postgres_->conn).Match(probe), (std::vector<bool>{true, false}));
  const auto list = [](TSqlConnection& conn) {
    std::vector<std::string> out;
    for (const TSuspectEntry& e : TSuspectList(conn).List())
      out.push_back(e.serialNo + "|" + e.currency + "|" + e.note + "|" + e.addedBy);
    return out;
  };
  EXPECT_EQ(list(sqlite_->conn), list(postgres_->conn));
  ExpectSameRows([](const TDao&) {
    return std::string("SELECT id, suspect_count FROM reports WHERE suspect_count > 0");
  });
}

TEST_F(EngineParityTest, SummariesAreByteForByteTheSame) {
  // A fixed time of generation; the real clock would put different times into the two sets of
  // pages.
  const TLocalDateTime generated = *ParseDbDateTime("2026-03-10 08:09:10");
  std::vector<TSummaryChoices> choices(6);
  for (TSummaryChoices& c : choices) {
    // The range covers all the days DateOf can give, so the first choice takes in the whole set,
    // and the later ones each change one thing from it.
    c.dateFrom = test::Day(2026, 3, 1);
    c.dateTo = test::Day(2026, 3, 9);
  }
  choices[1].cashOut = false;
  choices[2].currency = "EUR";
  choices[3].operatorId = 2;
  choices[4].workstation = "KASA-2";
  choices[5].rangeReport = false;
  choices[5].reportIdText = "50";
  std::vector<std::string> pages[2];
  int i = 0;
  for (TDesk* desk : {sqlite_, postgres_}) {
    TdmUsers users(desk->query, [] { return std::string("S-1"); });
    users.Init();
    TReportSummary summary(desk->query, users);
    for (const TSummaryChoices& c : choices) {
      test::TempDir out;
      TSummaryOutputs outputs;
      outputs.folder = out.path();
      outputs.clock = [&] { return generated; };
      // Reports success without opening anything, so no viewer starts during the test.
      outputs.open = [](const std::string&) { return true; };
      const auto start = std::chrono::steady_clock::now();
      const TSummaryOutcome outcome = summary.Preview(c, outputs);
      if (&c == &choices[0]) {
        std::cout << (desk == sqlite_ ? "SQLite" : "PostgreSQL") << " summary of all reports: "
                  << std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start)
                         .count()
                  << " ms\n";
      }
      EXPECT_EQ(outcome.box, TSummaryBox::None) << outcome.text;
      // Read at once, because the temporary folder is removed at the end of this pass of the loop.
      // Index 0 collects the SQLite pages and 1 the PostgreSQL ones.
      pages[i].push_back(test::ReadFileBytes(outcome.file));
    }
    ++i;
  }
  for (size_t k = 0; k < choices.size(); ++k) {
    // Two empty pages would also be equal, so a minimum size is asked for first.
    EXPECT_GT(pages[0][k].size(), 1000u) << k;
    // Compared inside EXPECT_TRUE so that a failure prints the summary's number and not two whole
    // pages.
    EXPECT_TRUE(pages[0][k] == pages[1][k]) << "summary " << k << " differs";
  }
  EXPECT_LT(pages[0][4].size(), pages[0][0].size());  // the workstation filter chose fewer
  TSqlQuery q(postgres_->conn);
  EXPECT_EQ(fillWorkstations(q), (std::vector<std::string>{kAllWorkstations, "KASA-1", "KASA-2"}));
}

// The users grid lists the accounts by number on both engines, also after the updates a login
// and a deactivation make (PostgreSQL returns an updated row last when nothing orders them).
TEST(PostgresStatementsTest, UsersGridKeepsTheAccountOrderAfterChanges) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  test::TempDir dir;
  TSqlConnection sqlite;
  test::OpenNewDatabase(sqlite, dir.path() / kDatabaseFileName);
  TSqlConnection postgres;
  test::OpenNewPostgresDatabase(postgres, server.CreateDatabase("users_order"));
  std::vector<std::vector<std::string>> grids;
  for (TSqlConnection* conn : {&sqlite, &postgres}) {
    TSqlQuery q(*conn);
    TdmUsers users(q, [] { return std::string("S-1-22-1-1000"); });
    users.SetHashIterations(1000);
    users.Init();
    ASSERT_TRUE(users.AddNewUser("Jan", "Kos", "a", "", kGroupAdministrator));
    ASSERT_TRUE(users.AddNewUser("Anna", "Nowak", "b", "", kGroupKasjer));
    ASSERT_TRUE(users.AddNewUser("Piotr", "Lis", "c", "", kGroupSkarbnik));
    ASSERT_TRUE(users.hndOnPswdVerify(1, "a"));
    ASSERT_EQ(users.DeactivateUser(2), kDeactivateDone);
    ASSERT_TRUE(users.hndOnPswdVerify(1, "a"));
    // A wrong password is counted in the row on either engine.
    EXPECT_EQ(users.Login(3, "zle").status, TLoginStatus::WrongPassword);
    q.Open("SELECT login_failures FROM users WHERE id = 3");
    EXPECT_EQ(q.AsInteger(0), 1);
    q.Close();
    std::vector<std::string> grid;
    q.Open(TDao(q).usersGridQuery());
    // Numer, Grupa, Imię, Aktywny: the date of adding differs between the two runs.
    for (; !q.Eof(); q.Next())
      grid.push_back(q.AsString(0) + " " + q.AsString(1) + " " + q.AsString(2) + " " +
                     q.AsString(6));
    q.Close();
    grids.push_back(grid);
  }
  EXPECT_EQ(grids[0], (std::vector<std::string>{"1 Administrator Jan Tak", "2 Kasjer Anna Nie",
                                                "3 Skarbnik Piotr Tak"}));
  EXPECT_EQ(grids[1], grids[0]);
}

// The account operations and the spool's once-only store, on the server: what the program does
// there beyond what the grid queries show.
TEST(PostgresStatementsTest, AccountsAndSpooledReportsWorkOnTheServer) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  TSqlConnection conn;
  test::OpenNewPostgresDatabase(conn, server.CreateDatabase("accounts"));
  TSqlQuery q(conn);
  test::TLogCapture log;

  TdmUsers users(q, [] { return std::string("S-1-22-1-1000"); });
  users.Init();
  ASSERT_TRUE(users.AddNewUser("Jan", "Kos", "tajne1", "S1", 1));
  ASSERT_TRUE(users.AddNewUser("Anna", "Nowak", "tajne2", "", 3));
  const int32_t jan = 1, anna = 2;
  EXPECT_TRUE(users.hndOnPswdVerify(jan, "tajne1"));
  EXPECT_TRUE(users.ChangeUserPassword(anna, "nowe"));
  EXPECT_TRUE(users.hndOnPswdVerify(anna, "nowe"));
  EXPECT_TRUE(users.hndOnPswdVerify(jan, "tajne1"));
  EXPECT_EQ(users.SaveWindowsSIDForCurrentUser(true), 0);
  EXPECT_TRUE(users.LinkedAccountActive());
  EXPECT_EQ(users.DeactivateUser(jan), kDeactivateRefusedLastAdmin);
  EXPECT_EQ(users.DeactivateUser(anna), kDeactivateDone);
  EXPECT_TRUE(users.ActivateUser(anna));
  EXPECT_FALSE(users.ActivateUser(anna));  // already active: nothing changed

  TReportStore store(q);
  TCalculating first = MakeReport(4);
  EXPECT_TRUE(store.StoreSpooledReport(&first, nullptr, jan, "key-1", "test"));
  TCalculating again = MakeReport(4);
  EXPECT_FALSE(store.StoreSpooledReport(&again, nullptr, jan, "key-1", "test"));
  EXPECT_EQ(again.id, first.id);
  TCalculating second = MakeReport(5);
  EXPECT_TRUE(store.StoreSpooledReport(&second, nullptr, jan, "key-2", "test"));
  EXPECT_EQ(Rows(conn, "SELECT spool_key FROM reports ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"spool_key"}, {"text:key-1"}, {"text:key-2"}}));
  // A correction of the first report goes under a key of its own; the spool file of its first
  // store, should it have outlived the commit, is still known afterwards.
  TCalculating correction = first;
  correction.note = "poprawka";
  EXPECT_TRUE(store.StoreSpooledReport(&correction, nullptr, jan, "key-3", "test"));
  TCalculating leftover = MakeReport(4);
  EXPECT_FALSE(store.StoreSpooledReport(&leftover, nullptr, jan, "key-1", "test"));
  EXPECT_EQ(leftover.id, first.id);
  EXPECT_EQ(Rows(conn, "SELECT count(*) FROM reports")[1][0], "int:2");
  EXPECT_EQ(Rows(conn, "SELECT count(*) FROM report_serials_recent")[1][0], "int:3");
  EXPECT_THAT(log.Errors(), ::testing::IsEmpty());
}

// A new report goes to the server in one statement: when its last part fails there (here a
// serial number a check refuses), neither the row, nor the document, nor any number is left.
TEST(PostgresStatementsTest, NewReportFailingOnTheServerLeavesNothing) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  TSqlConnection conn;
  test::OpenNewPostgresDatabase(conn, server.CreateDatabase("one_statement"));
  conn.Exec(
      "ALTER TABLE report_serials_recent ADD CONSTRAINT no_refused CHECK (serial_no <> 'ZZ9')");
  conn.Exec("INSERT INTO suspect_serials (serial_no) VALUES ('AB1')");
  TSqlQuery q(conn);
  TReportStore store(q);
  test::TLogCapture log;

  TCalculating refused = MakeReport(1);
  refused.serialNo = {{"AB1", "50", "PLN"}, {"ZZ9", "50", "PLN"}};
  EXPECT_THROW(store.StoreReport(&refused, nullptr, 1, "test"), std::exception);
  EXPECT_EQ(refused.id, 0);
  EXPECT_EQ(store.LastAddedReportId(), 0);
  for (const char* table : {"reports", "report_details", "report_serials_recent"}) {
    EXPECT_EQ(Rows(conn, std::string("SELECT count(*) FROM ") + table)[1][0], "int:0") << table;
  }

  TCalculating stored = MakeReport(1);
  stored.serialNo = {{"AB1", "50", "PLN"}, {"CD2", "50", "PLN"}};
  store.StoreReport(&stored, nullptr, 1, "test");
  EXPECT_EQ(store.LastAddedReportId(), stored.id);
  EXPECT_EQ(Rows(conn, "SELECT id, suspect_count FROM reports"),
            (std::vector<std::vector<std::string>>{{"id", "suspect_count"},
                                                   {"int:" + std::to_string(stored.id), "int:1"}}));
  EXPECT_EQ(Rows(conn, "SELECT serial_no, position FROM report_serials_recent ORDER BY position"),
            (std::vector<std::vector<std::string>>{
                {"serial_no", "position"}, {"text:AB1", "int:1"}, {"text:CD2", "int:2"}}));
  EXPECT_EQ(ReportFromJson(Rows(conn, "SELECT data FROM report_details")[1][0].substr(5))->id,
            stored.id);
}

// Desks that start at once against an empty database: one schema, no error, and starting again
// changes nothing.
TEST(PostgresSchemaTest, TwoDesksCreatingAtOnceMakeOneSchema) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  const TPgTarget target = server.CreateDatabase("two_desks");
  test::TLogCapture log;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> desks;
    bool opened[3] = {};
    for (int d = 0; d < 3; ++d) {
      desks.emplace_back([&, d] {
        TSqlConnection conn;
        opened[d] = openPostgresDatabase(conn, target);
        TSqlQuery q(conn);
        if (opened[d]) checkDatabaseStructure(q);
      });
    }
    for (std::thread& t : desks) t.join();
    for (bool o : opened) EXPECT_TRUE(o);
  }
  EXPECT_THAT(log.Errors(), ::testing::IsEmpty());
  TSqlConnection conn;
  conn.OpenPostgres(target);
  const auto rows = Rows(conn,
                         "SELECT table_name FROM information_schema.tables WHERE table_schema = "
                         "current_schema() ORDER BY 1");
  EXPECT_EQ(rows.size(), 1u + 11u);
  EXPECT_EQ(Rows(conn, "SELECT id, descr FROM rt_groups ORDER BY id").size(), 1u + 3u);
  EXPECT_EQ(Rows(conn,
                 "SELECT column_name FROM information_schema.columns WHERE table_name = 'reports' "
                 "AND column_name IN ('sid', 'spool_key', 'suspect_count', 'workstation')")
                .size(),
            1u + 3u);
  // The counting-mode upgrade folds ASCII letters only, as SQLite's LIKE does.
  TSqlQuery q(conn);
  for (const char* mode : {"NOMINAL", "nominał", "Nominał", "Mix", "İnomina", "NOMİNAŁ"})
    q.ExecSQL("INSERT INTO reports (date, count_type) VALUES ('2026-01-01 00:00:00', :m)",
              {std::string(mode)});
  checkDatabaseStructure(q);
  EXPECT_EQ(Rows(conn, "SELECT count_type FROM reports ORDER BY id"),
            (std::vector<std::vector<std::string>>{{"count_type"},
                                                   {"text:Nominał"},
                                                   {"text:Nominał"},
                                                   {"text:Nominał"},
                                                   {"text:Mix"},
                                                   {"text:İnomina"},
                                                   {"text:NOMİNAŁ"}}));
  // The spool key is unique on the server, as on SQLite: the idempotency of resending.
  q.ExecSQL("INSERT INTO reports (date, spool_key) VALUES ('2026-01-01 00:00:00', 'k1')");
  try {
    q.ExecSQL("INSERT INTO reports (date, spool_key) VALUES ('2026-01-01 00:00:00', 'k1')");
    ADD_FAILURE() << "a second row took the same spool key";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.SqlState(), "23505");
  }
  // A document written with a raw line break is not JSON to the server either: the upgrade
  // rewrites it there too.
  q.ExecSQL(
      "INSERT INTO report_details (id_report, data) SELECT id, :data FROM reports WHERE "
      "spool_key = 'k1'",
      {std::string("{\"note\":\"a\r\nb\"}")});
  checkDatabaseStructure(q);
  EXPECT_EQ(Rows(conn, "SELECT count(*) FROM report_details WHERE vk_jsonb(data) IS NULL")[1][0],
            "int:0");
  EXPECT_EQ(Rows(conn, "SELECT vk_jsonb(data)->>'note' FROM report_details")[1][0], "text:a\r\nb");
}

// Last: it stops the shared server and starts it again for whatever runs after. A login while
// the server is away is no verdict on the password, and counts nothing against the account.
TEST(PostgresStatementsTest, LoginWhileTheServerIsAwaySaysSo) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  TSqlConnection conn;
  test::OpenNewPostgresDatabase(conn, server.CreateDatabase("login_away"));
  TSqlQuery q(conn);
  TdmUsers users(q, [] { return std::string("S-1-22-1-1000"); });
  users.SetHashIterations(1000);
  users.Init();
  ASSERT_TRUE(users.AddNewUser("Jan", "Kos", "tajne", "", kGroupAdministrator));
  // The test server commits without waiting for its log; the account must outlive the stop.
  conn.Exec("CHECKPOINT");
  server.Stop();
  test::TLogCapture log;
  EXPECT_EQ(users.Login(1, "tajne").status, TLoginStatus::DatabaseUnavailable);
  EXPECT_EQ(users.CurrentUserId(), -1);
  EXPECT_THAT(log.Errors(), ::testing::Contains(::testing::HasSubstr("TdmUsers.Login")));
  ASSERT_TRUE(server.Start()) << server.Error();
  EXPECT_EQ(users.Login(1, "tajne").status, TLoginStatus::Ok);
  q.Open("SELECT login_failures FROM users WHERE id = 1");
  EXPECT_EQ(q.AsInteger(0), 0);
  q.Close();
}

}  // namespace
}  // namespace vk
