// Every received report is checked against the suspect list before its handler runs: each note
// found is logged with the device, background mode tells the user, and the report is stored
// with its count whatever the check finds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/reception_fixture.h"
#include "app/report_reception.h"
#include "storage/dao_sqlite.h"
#include "storage/suspect_list.h"
#include "support/test_database.h"

namespace vk {
namespace {

using namespace test;

class SuspectCheckTest : public ReceptionTest {
 protected:
  // A KX-30 read from text files, with CD7654321 (one of the fixture's four notes) suspect.
  void StartWithSuspect(TAfterReport handler) {
    Start("[GENERAL]\ndevice=1\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
    OnUi([&] {
      test::AddUserRow(connection, 3, "Ewa", "Lis");
      suspects = std::make_unique<TSuspectList>(connection);
      TSuspectEntry e;
      e.serialNo = "CD7654321";
      suspects->Add(e, kSuspectNoUser);
      reception->SetSuspectList(suspects.get());
      ASSERT_TRUE(reception->prepareDefaultDevice());
      reception->SetAfterReportHandler(handler);
    });
    ui.textFile = FixturePath("kx30/cash_count.txt");
  }
  void TearDown() override {
    OnUi([&] {
      if (reception) reception->SetSuspectList(nullptr);
      suspects.reset();
    });
    ReceptionTest::TearDown();
  }
  int64_t StoredSuspectCount() {
    return OnUiGet<int64_t>([&] {
      TSqlQuery q(connection);
      q.Open("SELECT suspect_count FROM reports ORDER BY id DESC LIMIT 1");
      return q.Eof() ? int64_t{-1} : q.AsInteger(0);
    });
  }

  size_t SuspectWarnings() {
    size_t n = 0;
    for (const std::string& t : log.Texts(llWarning))
      n += t.starts_with("TfrrMain.checkSuspectSerials");
    return n;
  }

  std::unique_ptr<TSuspectList> suspects;
};

constexpr const char* kWarning =
    "TfrrMain.checkSuspectSerials - suspect banknote: serial number CD7654321, currency PLN, "
    "denomination 200, device Varnel KX-30, machine 30-004512";

TEST_F(SuspectCheckTest, BackgroundModeBeforeLoginLogsTellsAndStoresTheCount) {
  StartWithSuspect(TAfterReport::Background);
  OnUi([&] { reception->actGetReportFromText(); });

  EXPECT_TRUE(log.Has(llWarning, kWarning)) << ::testing::PrintToString(log.Texts(llWarning));
  EXPECT_EQ(SuspectWarnings(), 1u) << "one entry per suspect note";
  ASSERT_EQ(RowCount(), 1u);
  EXPECT_TRUE(Rows()[0].noUser);
  EXPECT_EQ(StoredSuspectCount(), 1);
  OnUi([&] { EXPECT_EQ(ui.suspectNotices, std::vector<int>{1}); });
}

TEST_F(SuspectCheckTest, ManualModeChecksBeforeTheEditorAndTheListShowsTheCount) {
  StartWithSuspect(TAfterReport::Editor);
  userId = 1;
  bool loggedBeforeEditor = false;
  ui.editor = [&](TCalculating*, bool, std::vector<std::string>*, TSqlQuery*) {
    loggedBeforeEditor = log.Has(llWarning, kWarning);
    return kEditorOk;
  };
  OnUi([&] { reception->actGetReportFromText(); });

  EXPECT_TRUE(loggedBeforeEditor);
  OnUi([&] { EXPECT_TRUE(ui.suspectNotices.empty()) << "the editor shows it instead"; });
  OnUi([&] {
    TSqlQuery list(connection);
    list.Open(TDaoSqlite::reportListQuery());
    ASSERT_FALSE(list.Eof());
    EXPECT_EQ(list.AsString(list.FieldIndex("Zastrzeżone")), "1");
  });

  // Off the list again: the next report is stored with nothing to show.
  OnUi([&] {
    suspects->Remove("CD7654321");
    reception->actGetReportFromText();
  });
  EXPECT_EQ(RowCount(), 2u);
  EXPECT_EQ(StoredSuspectCount(), 0);
  EXPECT_EQ(SuspectWarnings(), 1u);
}

// Another program holding the database while a report arrives: the check is made all the same
// (from the list in memory), and the report waits in the spool.
TEST_F(SuspectCheckTest, ABusyDatabaseDoesNotSkipTheCheck) {
  StartWithSuspect(TAfterReport::Background);
  TSqlConnection other;
  other.Open(dir.path() / "data.dbs");
  other.Exec("BEGIN EXCLUSIVE");
  OnUi([&] { reception->actGetReportFromText(); });
  other.Exec("ROLLBACK");

  EXPECT_TRUE(log.Has(llWarning, kWarning)) << ::testing::PrintToString(log.Errors());
  EXPECT_FALSE(log.HasPrefix(llError, "TfrrMain.checkSuspectSerials"));
  OnUi([&] { EXPECT_EQ(ui.suspectNotices, std::vector<int>{1}); });
}

}  // namespace
}  // namespace vk
