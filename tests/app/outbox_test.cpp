// The spool as the outbox of a database that cannot be reached: the cashier's OK succeeds with
// a note instead of a refusal, the integrations get the report once, when it is kept locally,
// and the outbox goes to the database in order, each report once with its change history, as
// soon as the database answers again; while it is away, the retries ask it off the
// user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/reception_fixture.h"
#include "app/report_spooler.h"

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr const char* kNote = "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna";

int Lost(const std::string&) {
  return kSqlFaultConnectionLost;
}

class OutboxTest : public ReceptionTest {
 protected:
  // Reception on a device with SoftNet export on, so that every forward leaves a file.
  void StartReceiving(TAfterReport handler) {
    fs::create_directories(SoftNetFolder());
    Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() +
          "\ntask=0\n[integration]\nsoftnetactive=1\nsoftnetpath=" + SoftNetFolder().string() +
          "\n");
    OnUi([&] {
      ASSERT_TRUE(reception->prepareDefaultDevice());
      reception->SetAfterReportHandler(handler);
    });
  }
  fs::path SoftNetFolder() const { return dir.path() / "softnet"; }
  // The SoftNet exports so far (each report rewrites the same file: the log tells them apart).
  long Forwarded() {
    long n = 0;
    for (const std::string& text : log.Texts(llInfo))
      n += text.starts_with("TSoftNetController.SaveReport - saved file to");
    return n;
  }
  size_t Waiting() {
    return OnUiGet<size_t>([&] { return spooler->Spool().Count(); });
  }
  // The outbox has gone, the server counts as back, and the stored rows are reports 1..count in
  // the order they were received.
  void ExpectOutboxGoneInOrder(size_t count) {
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }));
    OnUi([&] { EXPECT_FALSE(spooler->ServerAway()); });
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(HeaderTime(rows[i]), TimeText(int(i) + 1));
  }
  void SetConnectionLost(bool lost) {
    OnUi([&] { connection.SetFaultForTests(lost ? TSqlConnection::TFault(Lost) : nullptr); });
  }
};

class OutboxHandlerTest : public OutboxTest, public ::testing::WithParamInterface<TAfterReport> {};

TEST_P(OutboxHandlerTest, ReportsKeptLocallyAreForwardedOnceAndReachTheDatabaseInOrder) {
  {
    const bool editor = GetParam() == TAfterReport::Editor;
    StartReceiving(GetParam());
    ui.editor = [](TCalculating* r, bool, std::vector<std::string>* changes, TSqlQuery*) {
      r->direction = kDirectionPayIn;
      r->note = "uwaga kasjera";
      changes->push_back("Utworzenie raportu");
      return kEditorOk;
    };
    SetConnectionLost(true);
    for (int i = 1; i <= 3; ++i) OnUi([&] { reception->setRawReportData(Kx12ReportText(i)); });
    OnUi([&] {
      // The OK succeeded every time: no refusal, no box, no tray balloon - a note.
      EXPECT_TRUE(ui.editorRefusals.empty());
      EXPECT_TRUE(ui.messages.empty());
      EXPECT_TRUE(ui.trayMessages.empty());
      EXPECT_EQ(ui.outboxNote, kNote);
      EXPECT_TRUE(spooler->WaitsForConnection());
      // The list shows them, waiting, oldest last.
      const std::vector<TSpoolEntry> waiting = spooler->Waiting();
      ASSERT_EQ(waiting.size(), 3u);
      const std::vector<std::string> row = OutboxListRow(waiting[0], "Jan Kowalski", "KASA-2");
      ASSERT_EQ(row.size(), 11u);
      EXPECT_EQ(row[10], "KASA-2");
      EXPECT_EQ(row[0], "");
      EXPECT_EQ(row[3], "oczekuje");
      EXPECT_EQ(row[4], "(tryb w tle)");
      if (editor) {
        EXPECT_EQ(row[5], "wpłata");
        EXPECT_EQ(row[8], "uwaga kasjera");
      }
    });
    if (editor) {
      EXPECT_EQ(ui.editorShown, 3);
    }
    EXPECT_EQ(RowCount(), 0u);
    EXPECT_EQ(Waiting(), 3u);
    // Kept locally is as good as stored for the integrations.
    EXPECT_EQ(Forwarded(), 3);

    SetConnectionLost(false);
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }));
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(HeaderTime(rows[i]), TimeText(i + 1));
      if (editor) {
        EXPECT_EQ(rows[i].note, "uwaga kasjera");
      }
    }
    EXPECT_EQ(Count("report_details"), 3);
    EXPECT_EQ(Count("report_change_items"), editor ? 3 : 0);
    EXPECT_EQ(Forwarded(), 3);  // not again when they reached the database
    OnUi([&] {
      EXPECT_EQ(ui.outboxNote, "");
      EXPECT_FALSE(spooler->WaitsForConnection());
      EXPECT_TRUE(spooler->Waiting().empty());
    });
  }
}

INSTANTIATE_TEST_SUITE_P(Handlers, OutboxHandlerTest,
                         ::testing::Values(TAfterReport::Editor, TAfterReport::Background),
                         [](const auto& info) {
                           return info.param == TAfterReport::Editor ? "Editor" : "Background";
                         });

TEST_F(OutboxTest, RefusedStoreKeepsTheEditorOpenWhileALostConnectionLetsItClose) {
  StartReceiving(TAfterReport::Editor);
  ui.editor = [](TCalculating*, bool, std::vector<std::string>*, TSqlQuery*) { return kEditorOk; };
  // The database refuses the report for what it is: the editor shows why and stays open.
  OnUi([&] { connection.Exec("PRAGMA query_only = 1"); });
  OnUi([&] { reception->setRawReportData(Kx12ReportText(1)); });
  OnUi([&] {
    EXPECT_EQ(ui.editorRefusals.size(), 1u);
    EXPECT_EQ(ui.outboxNote, "");
    EXPECT_FALSE(spooler->WaitsForConnection());
    connection.Exec("PRAGMA query_only = 0");
  });
  EXPECT_EQ(Forwarded(), 0);  // refused and cancelled: nothing passed on yet
  // The connection is lost at the second report: both go to the outbox, in order.
  SetConnectionLost(true);
  OnUi([&] { reception->setRawReportData(Kx12ReportText(2)); });
  OnUi([&] {
    EXPECT_EQ(ui.editorRefusals.size(), 1u);
    EXPECT_EQ(ui.outboxNote, kNote);
  });
  EXPECT_EQ(Waiting(), 2u);
  EXPECT_EQ(Forwarded(), 1);
  SetConnectionLost(false);
  ExpectOutboxGoneInOrder(2);
  // The first went the usual way when stored; the second was passed on when kept.
  EXPECT_EQ(Forwarded(), 2);
}

TEST_F(OutboxTest, OutboxGoesAtOnceWhenAStatementSucceedsAndKeepsTheMomentOfReception) {
  spoolerOptions.firstPause = std::chrono::hours(1);  // no retry timer to wait for
  spoolerOptions.maxPause = std::chrono::hours(1);
  StartReceiving(TAfterReport::Background);
  SetConnectionLost(true);
  OnUi([&] {
    TSpoolEntry entry;
    entry.received = "2026-03-04 05:06:07";
    entry.document = reception->DevController()->LoadData(Kx12ReportText(1));
    entry.confirmed = true;
    const std::string key = spooler->Keep(entry).key;
    EXPECT_NE(spooler->StoreNow(key), "");
    EXPECT_TRUE(spooler->WaitsForConnection());
    // Nothing answered yet: nothing is attempted.
    spooler->ConnectionAnswered();
  });
  EXPECT_EQ(Waiting(), 1u);
  SetConnectionLost(false);
  OnUi([&] { spooler->ConnectionAnswered(); });
  ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }));
  const std::string date = OnUiGet<std::string>([&] {
    TSqlQuery q(connection);
    q.Open("SELECT date FROM reports");
    std::string d = q.AsString(0);
    q.Close();
    return d;
  });
  EXPECT_EQ(date, "2026-03-04 05:06:07");
}

// The retry's question whether the server answers, held until the test answers it: it stands
// for a connection to a host out of reach, which takes the whole connect time-out.
class HeldProbe {
 public:
  bool Ask() {
    std::unique_lock lock(FMutex);
    ++FAsked;
    FCv.notify_all();
    FCv.wait(lock, [&] { return FAnswer.has_value(); });
    const bool answer = *FAnswer;
    FAnswer.reset();
    return answer;
  }
  void Answer(bool answers) {
    std::lock_guard lock(FMutex);
    FAnswer = answers;
    FCv.notify_all();
  }
  int Asked() {
    std::lock_guard lock(FMutex);
    return FAsked;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  std::optional<bool> FAnswer;
  int FAsked = 0;
};

TEST_F(OutboxTest, WhileTheServerIsAwayTheRetryAsksItOffTheUserInterfaceThread) {
  auto probe = std::make_shared<HeldProbe>();
  spoolerOptions.probe = [probe] { return probe->Ask(); };
  StartReceiving(TAfterReport::Background);
  std::atomic<int> attempts{0};
  OnUi([&] {
    connection.SetFaultForTests([&](const std::string&) {
      ++attempts;
      return kSqlFaultConnectionLost;
    });
  });
  OnUi([&] { reception->setRawReportData(Kx12ReportText(1)); });
  EXPECT_EQ(Waiting(), 1u);
  // The retry's probe is under way, and still the user-interface thread handles what comes: a
  // report received meanwhile is kept in the outbox without an attempt of its own.
  ASSERT_TRUE(WaitUntil([&] { return probe->Asked() == 1; }));
  const int before = attempts;
  EXPECT_GT(before, 0);
  OnUi([&] {
    reception->setRawReportData(Kx12ReportText(2));
    EXPECT_TRUE(spooler->WaitsForConnection());
    EXPECT_TRUE(spooler->ServerAway());
  });
  EXPECT_EQ(Waiting(), 2u);
  EXPECT_EQ(attempts, before);
  // Still away: asked again later, and nothing is tried.
  probe->Answer(false);
  ASSERT_TRUE(WaitUntil([&] { return probe->Asked() == 2; }));
  EXPECT_EQ(attempts, before);
  EXPECT_EQ(Waiting(), 2u);
  // Back: the outbox goes, in order.
  OnUi([&] { connection.SetFaultForTests(nullptr); });
  probe->Answer(true);
  ExpectOutboxGoneInOrder(2);
}

TEST(OutboxEntry, PassedOnMarkSurvivesTheSpoolFile) {
  TSpoolEntry entry;
  entry.key = "0123456789abcdef0123456789abcdef";
  entry.document = "{}";
  entry.forwarded = true;
  const TSpoolEntry back = TFileReportSpool::EntryFromText(TFileReportSpool::EntryToText(entry));
  EXPECT_TRUE(back.forwarded);
  EXPECT_FALSE(back.ForwardWhenStored());
  // Files written before the mark existed: the report was not passed on yet.
  TSpoolEntry old = TFileReportSpool::EntryFromText(
      "{\"key\":\"0123456789abcdef0123456789abcdef\",\"document\":\"{}\"}");
  EXPECT_TRUE(old.ForwardWhenStored());
}

}  // namespace
}  // namespace vk
