// The check of the stored reports against the suspect list after an import: every listed note
// in a report stored earlier is found with its report, date, operator and desk, in the merged
// index and among the numbers stored since, and the reports' suspect counts follow.
#include "storage/suspect_retro_check.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

class SuspectRetroCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::OpenNewDatabase(conn_, dir_.path() / kDatabaseFileName);
    test::AddUserRow(conn_, 1, "Jan", "Kos");
  }
  // A report with these notes, stored by the user (kNoUserId: in background mode) at that desk.
  int32_t Store(const std::vector<std::string>& serials, int32_t userId, const char* desk) {
    TCalculating r;
    r.data.mode = "Mix";
    r.data.currency = "PLN";
    r.data.items = {test::DenomItem("100", std::to_string(serials.size()), "0")};
    for (const std::string& s : serials) r.serialNo.push_back({s, "100", "PLN"});
    store_.SetWorkstation(desk);
    store_.StoreReport(&r, nullptr, userId, "test");
    return r.id;
  }
  int64_t SuspectCount(int32_t reportId) {
    TSqlQuery q(conn_);
    q.Open("SELECT suspect_count FROM reports WHERE id = ?", {int64_t{reportId}});
    return q.AsInteger(0);
  }

  test::TempDir dir_;
  TSqlConnection conn_;
  TSqlQuery query_{conn_};
  TReportStore store_{query_};
  TSuspectList list_{conn_};
};

TEST_F(SuspectRetroCheckTest, ListedNotesInEarlierReportsAreFoundAndCounted) {
  const int32_t merged = Store({"AA1111111", "BB2222222", "CC3333333"}, 1, "KASA-1");
  {  // what the next start does: the numbers move into the searched index
    TSqlQuery q(conn_);
    conn_.Exec("BEGIN");
    MergeRecentSerials(q);
    conn_.Exec("COMMIT");
  }
  const int32_t recent = Store({"DD4444444"}, kNoUserId, "KASA-2");
  const int32_t clean = Store({"EE5555555"}, 1, "KASA-1");
  EXPECT_EQ(SuspectCount(merged), 0);

  const TImportResult imported = list_.ImportText("AA1111111\nCC3333333\nDD4444444\n", 1);
  ASSERT_EQ(imported.added, 3);
  const std::vector<TStoredSuspect> found = CheckStoredReports(conn_);

  std::vector<std::string> seen;
  for (const TStoredSuspect& s : found)
    seen.push_back(std::to_string(s.reportId) + "|" + s.operatorName + "|" + s.workstation + "|" +
                   s.serialNo + "|" + s.currency + "|" + s.denom + "|" +
                   std::to_string(s.date.size()));
  const std::string r1 = std::to_string(merged), r2 = std::to_string(recent);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      r2 + "|(tryb w tle)|KASA-2|DD4444444|PLN|100|19",
                      r1 + "|Jan Kos|KASA-1|AA1111111|PLN|100|19",
                      r1 + "|Jan Kos|KASA-1|CC3333333|PLN|100|19",
                  }));
  EXPECT_EQ(SuspectCount(merged), 2);
  EXPECT_EQ(SuspectCount(recent), 1);
  EXPECT_EQ(SuspectCount(clean), 0);
  // Run again, nothing new: the same findings, the counts unchanged.
  EXPECT_EQ(CheckStoredReports(conn_).size(), 3u);
  EXPECT_EQ(SuspectCount(merged), 2);
}

// The check reports its way through a list longer than one batch and the documents stored
// since the last start: always forward, the total fixed, ending at the whole of it.
TEST_F(SuspectRetroCheckTest, ProgressMovesForwardToTheWholeWork) {
  std::vector<int32_t> stored;
  for (int i = 0; i < 1200; ++i)
    stored.push_back(Store({"AA" + std::to_string(1000000 + i)}, 1, "K"));
  std::string list;
  for (int i = 0; i < 5000; ++i) list += "ZZ" + std::to_string(1000000 + i) + "\n";
  list += "AA1000007\nAA1001100\n";
  ASSERT_EQ(list_.ImportText(list, 1).added, 5002);

  std::vector<std::pair<int64_t, int64_t>> reports;
  const auto found = CheckStoredReports(
      conn_, [&](int64_t done, int64_t total) { reports.emplace_back(done, total); });
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].reportId, stored[1100]);
  EXPECT_EQ(found[1].reportId, stored[7]);
  ASSERT_GT(reports.size(), 4u);
  const int64_t total = reports.front().second;
  EXPECT_EQ(total, 2 * 5002 + 1200);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, total);
    if (i > 0) {
      EXPECT_GE(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, total);
}

TEST_F(SuspectRetroCheckTest, AnEmptyListFindsNothing) {
  Store({"AA1111111"}, 1, "KASA-1");
  EXPECT_TRUE(CheckStoredReports(conn_).empty());
}

}  // namespace
}  // namespace vk
