// Copying a desk's database into another: every table's rows, ids kept into an empty target
// (and the next id past them), new ids with the documents following them when appending, a
// refusal when the target holds reports, and nothing left behind when the copy fails half-way.
#include "storage/migration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "support/postgres_server.h"
#include "support/report_database_seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;

// The numbers of the desk's reports are compared as searches see them: a desk indexes what it
// stored since its last start only when it starts next, the target as it goes.
const std::vector<std::string> kTables = {"rt_groups",      "users",          "reports",
                                          "report_details", "report_changes", "report_change_items",
                                          "suspect_serials"};

std::vector<std::string> AllNumbers(TSqlConnection& conn) {
  TSerialSearch all;
  all.pattern = "*";
  std::vector<std::string> out;
  for (const TSerialHit& h : SearchSerials(conn, all).hits)
    out.push_back(std::to_string(h.reportId) + ":" + h.currency + "/" + h.denom + "/" + h.serialNo);
  return out;
}

// The target on either engine: a data folder's SQLite file, or a database of the test's
// PostgreSQL server.
class MigrationTest : public ::testing::TestWithParam<TSqlEngine> {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "desk");
    SeedReportDatabase(dir.path() / "desk", 30);
    source.OpenReadOnly(dir.path() / "desk" / kDatabaseFileName);
    if (GetParam() == TSqlEngine::Postgres) {
      TPostgresServer& server = TPostgresServer::Shared();
      VK_REQUIRE_POSTGRES(server);
      static int databases = 0;
      OpenNewPostgresDatabase(target,
                              server.CreateDatabase("migration_" + std::to_string(++databases)));
    } else {
      fs::create_directories(dir.path() / "server");
      OpenNewDatabase(target, dir.path() / "server" / kDatabaseFileName);
    }
  }
  TempDir dir;
  TSqlConnection source, target;
};

TEST_P(MigrationTest, EmptyTargetGetsEveryRowWithItsIdAndStoresPastThem) {
  const TMigrationResult result = MigrateDatabase(source, target);
  EXPECT_TRUE(result.keptReportIds);
  EXPECT_TRUE(result.reportIds.empty());
  for (const std::string& table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(CountRows(target, table), CountRows(source, table));
  }
  EXPECT_EQ(CountRows(target, "reports"), 30);
  EXPECT_EQ(result.copied.at("reports"), 30);
  EXPECT_EQ(result.skipped.at("rt_groups"), 3);  // the target's own groups stay
  for (const char* sql :
       {"SELECT id, id_user, date, count_type, isSN, amount, direction, note, currency, "
        "suspect_count FROM reports ORDER BY id",
        "SELECT id_report, data FROM report_details ORDER BY id_report",
        "SELECT id, id_group, name, surname, password, id_softnet FROM users ORDER BY id",
        "SELECT c.id_report, c.id_user, i.chage FROM report_change_items i JOIN report_changes "
        "c ON c.id = i.id_report_change ORDER BY c.id, i.chage",
        "SELECT serial_no, note FROM suspect_serials"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(ColumnTexts(target, sql), ColumnTexts(source, sql));
  }
  EXPECT_EQ(AllNumbers(target), AllNumbers(source));
  EXPECT_FALSE(AllNumbers(target).empty());
  // A desk storing into the target next takes the id after the copied ones.
  TSqlQuery q(target);
  TReportStore store(q);
  TCalculating report;
  report.data.currency = "PLN";
  store.StoreReport(&report, nullptr, kNoUserId, "test");
  EXPECT_EQ(report.id, 31);
}

TEST_P(MigrationTest, TargetWithReportsIsRefusedUnlessAppendingWhichGivesNewIds) {
  MigrateDatabase(source, target);
  EXPECT_THROW(MigrateDatabase(source, target), EMigrationRefused);
  EXPECT_EQ(CountRows(target, "reports"), 30);

  TMigrationOptions append;
  append.append = true;
  const TMigrationResult result = MigrateDatabase(source, target, append);
  EXPECT_FALSE(result.keptReportIds);
  ASSERT_EQ(result.reportIds.size(), 30u);
  EXPECT_EQ(result.reportIds.at(1), 31);
  EXPECT_EQ(result.reportIds.at(30), 60);
  EXPECT_EQ(result.userIds.at(1), 3);
  EXPECT_EQ(CountRows(target, "reports"), 60);
  EXPECT_EQ(CountRows(target, "users"), 4);
  EXPECT_EQ(CountRows(target, "report_change_items"), 2 * CountRows(source, "report_change_items"));
  EXPECT_EQ(CountRows(target, "suspect_serials"), 1);  // the same number is not listed twice
  // Every appended row points at its new parents, and each document carries its new id.
  const std::vector<std::string> docs =
      ColumnTexts(target,
                  "SELECT d.id_report, d.data, r.id_user FROM report_details d JOIN reports r ON "
                  "r.id = d.id_report WHERE d.id_report > 30 ORDER BY d.id_report");
  ASSERT_EQ(docs.size(), 30u);
  for (size_t i = 0; i < docs.size(); ++i) {
    const std::string& row = docs[i];
    const size_t bar = row.find('|');
    const size_t last = row.rfind('|');
    EXPECT_EQ(row.substr(0, bar), std::to_string(31 + i));
    EXPECT_EQ(nlohmann::json::parse(row.substr(bar + 1, last - bar - 1))["id"], 31 + i);
    EXPECT_EQ(row.substr(last + 1), i == 0 ? "3" : "");  // the first user's new id
  }
  EXPECT_EQ(ColumnTexts(target,
                        "SELECT COUNT(*) FROM report_changes c JOIN reports r ON r.id = "
                        "c.id_report WHERE r.id > 30 AND c.id_user = 4"),
            std::vector<std::string>{"10"});
  // Searches find each appended report's numbers under its new id, once.
  const std::vector<std::string> numbers = AllNumbers(target);
  EXPECT_EQ(std::count_if(numbers.begin(), numbers.end(),
                          [](const std::string& n) { return std::stoi(n) > 30; }),
            60);
  EXPECT_EQ(numbers.size(), 120u);
}

// A document that has to carry its new id but cannot be read stops the copy, the report named,
// rather than becoming an empty report; asked to, the copy keeps it as it stands and lists it.
TEST_P(MigrationTest, UnreadableDocumentStopsAnAppendUnlessItIsToBeSkipped) {
  MigrateDatabase(source, target);
  source.Close();
  {
    TSqlConnection damage;
    damage.Open(dir.path() / "desk" / kDatabaseFileName, false);
    damage.Exec("UPDATE report_details SET data = '{\"note\":\"cut' WHERE id_report = 7");
  }
  source.OpenReadOnly(dir.path() / "desk" / kDatabaseFileName);
  TMigrationOptions append;
  append.append = true;
  try {
    MigrateDatabase(source, target, append);
    ADD_FAILURE() << "no refusal";
  } catch (const EUnreadableDocument& e) {
    EXPECT_STREQ(e.what(), "the document of report 7 cannot be read");
  }
  EXPECT_EQ(CountRows(target, "reports"), 30);

  append.skipUnreadable = true;
  const TMigrationResult result = MigrateDatabase(source, target, append);
  EXPECT_EQ(result.unreadableReports, std::vector<int64_t>{7});
  EXPECT_EQ(CountRows(target, "reports"), 60);
  EXPECT_EQ(ColumnTexts(target, "SELECT data FROM report_details WHERE id_report = " +
                                    std::to_string(result.reportIds.at(7))),
            std::vector<std::string>{"{\"note\":\"cut"});
}

// The keys of committed spool entries go along, pointing at their reports' ids on the target: a
// report left in the desk's spool is then recognised there too. A key the target holds already
// stays with the report it was first copied as.
TEST_P(MigrationTest, SpoolKeysGoAlongWithTheirReports) {
  const auto addKeys = [&](const std::vector<std::pair<std::string, int>>& keys) {
    source.Close();
    {
      TSqlConnection desk;
      desk.Open(dir.path() / "desk" / kDatabaseFileName, false);
      for (const auto& [key, report] : keys)
        desk.Exec("INSERT INTO spool_keys (key, id_report) VALUES ('" + key + "', " +
                  std::to_string(report) + ")");
    }
    source.OpenReadOnly(dir.path() / "desk" / kDatabaseFileName);
  };
  addKeys({{"a1", 1}, {"b7", 7}, {"c30", 30}});
  EXPECT_EQ(MigrateDatabase(source, target).copied.at("spool_keys"), 3);
  const std::string byKey = "SELECT key, id_report FROM spool_keys ORDER BY key";
  EXPECT_EQ(ColumnTexts(target, byKey), (std::vector<std::string>{"a1|1", "b7|7", "c30|30"}));

  addKeys({{"d5", 5}});
  TMigrationOptions append;
  append.append = true;
  const TMigrationResult result = MigrateDatabase(source, target, append);
  EXPECT_EQ(result.copied.at("spool_keys"), 1);
  EXPECT_EQ(result.skipped.at("spool_keys"), 3);
  EXPECT_EQ(ColumnTexts(target, byKey),
            (std::vector<std::string>{"a1|1", "b7|7", "c30|30", "d5|35"}));
}

TEST_P(MigrationTest, FailureHalfWayLeavesTheTargetAsItWas) {
  target.SetFaultForTests([](const std::string& sql) {
    return sql.find("report_change_items") != std::string::npos && sql.starts_with("INSERT") ? 13
                                                                                             : 0;
  });
  EXPECT_THROW(MigrateDatabase(source, target), ESqlError);
  target.SetFaultForTests(nullptr);
  EXPECT_FALSE(target.InTransaction());
  EXPECT_EQ(CountRows(target, "reports"), 0);
  EXPECT_EQ(CountRows(target, "users"), 0);
  EXPECT_EQ(CountRows(target, "report_details"), 0);
  // And it can be run again once the fault is gone.
  EXPECT_EQ(MigrateDatabase(source, target).copied.at("reports"), 30);
}

// A larger desk into PostgreSQL: every table's count and a sample of the documents equal, and the
// time it took printed. VK_MIGRATION_REPORTS sets the size (2,000 by default; 100000 for the
// full-size figure).
TEST(MigrationSize, LargeDeskIntoPostgresKeepsCountsAndDocuments) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  const char* size = std::getenv("VK_MIGRATION_REPORTS");
  const int reports = size && std::atoi(size) > 0 ? std::atoi(size) : 2000;
  TempDir dir;
  SeedReportDatabase(dir.path(), reports);
  TSqlConnection source, target;
  source.OpenReadOnly(dir.path() / kDatabaseFileName);
  OpenNewPostgresDatabase(target, server.CreateDatabase("migration_size"));
  const auto started = std::chrono::steady_clock::now();
  MigrateDatabase(source, target);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%d reports copied into PostgreSQL in %.1f s\n", reports, seconds);
  for (const std::string& table : kTables) {
    SCOPED_TRACE(table);
    EXPECT_EQ(CountRows(target, table), CountRows(source, table));
  }
  const std::string sample =
      "SELECT id_report, data FROM report_details WHERE id_report % 97 = 1 ORDER BY id_report";
  const std::vector<std::string> documents = ColumnTexts(source, sample);
  EXPECT_EQ(documents.size(), static_cast<size_t>((reports + 96) / 97));
  EXPECT_EQ(ColumnTexts(target, sample), documents);
}

INSTANTIATE_TEST_SUITE_P(Engines, MigrationTest,
                         ::testing::Values(TSqlEngine::Sqlite, TSqlEngine::Postgres),
                         [](const auto& info) {
                           return info.param == TSqlEngine::Postgres ? "Postgres" : "Sqlite";
                         });

}  // namespace
}  // namespace vk
