// The report road while the database does not answer: the stores run on the storage worker,
// which the user-interface thread waits for only briefly, so a held SQLite lock or a frozen
// PostgreSQL connection holds neither the line nor the NOE answers; what came meanwhile waits in
// the spool and is stored exactly once when the database answers again.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "app/reception_fixture.h"
#include "storage/storage_worker.h"
#include "support/noe_client.h"
#include "support/postgres_server.h"
#include "support/tcp_proxy.h"

namespace vk {
namespace {

using namespace test;
using Clock = std::chrono::steady_clock;

constexpr int kKx12 = 7;

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// A NOE client on its own thread asking every 100 ms, "getstatus" and "getresult" in turn, and
// timing the answers.
class TNoeAsker {
 public:
  explicit TNoeAsker(uint16_t port) : FThread([this, port] { Run(port); }) {}
  ~TNoeAsker() {
    FStop = true;
    FThread.join();
  }
  int Answers() const { return FAnswers; }
  int Failures() const { return FFailures; }
  long MaxMs() const { return FMaxMs; }

 private:
  void Run(uint16_t port) {
    TNoeClient client(port);
    if (!client.connected()) ++FFailures;
    for (bool status = true; !FStop && client.connected(); status = !status) {
      const auto asked = Clock::now();
      const nlohmann::json answer = client.AskJson(status ? R"({"cmd":"getstatus","id":"COM1"})"
                                                          : R"({"cmd":"getresult","id":"COM1"})");
      const long ms =
          long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count());
      FMaxMs = std::max(FMaxMs.load(), ms);
      // No result yet is a status of its own.
      if (answer.is_object() && (answer.contains("status") || answer.contains("result"))) {
        ++FAnswers;
      } else {
        ++FFailures;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  std::atomic<bool> FStop{false};
  std::atomic<int> FAnswers{0};
  std::atomic<int> FFailures{0};
  std::atomic<long> FMaxMs{0};
  std::thread FThread;
};

class StorageWorkerTest : public ReceptionTest {
 protected:
  using TOpen = std::function<void(TSqlConnection&)>;

  // The reception in background mode on a KX-12 line, its stores on a storage worker whose
  // connection openWorker makes; the user-interface thread's own connection is openUi's. The
  // NOE server listens on a free port.
  void StartOnWorker(const TOpen& openUi, const TOpen& openWorker) {
    WriteFileBytes(dir.path() / "tallomat3.ini", BackgroundIni(kKx12, pty.path()));
    OnUi([&] { openUi(connection); });
    worker = std::make_unique<TStorageWorker>();
    worker->Open(openWorker);
    OnUi([&] {
      configuration = std::make_unique<TConfiguration>(dir.path() / "tallomat3.ini");
      query = std::make_unique<TSqlQuery>(connection);
      integrations = std::make_unique<TIntegrations>(
          *configuration, *query, worker->Store(), [] { return kNoUserId; }, ui, ui);
      TNOESorterOptions noe;
      noe.bindAddress = "127.0.0.1";
      noe.logFolder = dir.path() / "log";
      integrations->SetNoeServerOptions(noe);
      integrations->creareNovumServer(0);
      noePort = integrations->NovumServer()->BoundPort();
      TSpoolerOptions options = spoolerOptions;
      options.worker = &worker->Thread();
      spooler = std::make_unique<TReportSpooler>(
          std::make_unique<TFileReportSpool>(std::vector<std::filesystem::path>{SpoolFolder()}),
          worker->Store(), worker->Connection(), options);
      reception = std::make_unique<TReportReception>(
          *configuration, *query, *spooler, [] { return kNoUserId; }, ui, ui, integrations.get());
      ASSERT_TRUE(reception->hndOnBackgroundMode(true));
    });
    FastPolling();
  }

  size_t Kept() {
    return OnUiGet<size_t>([&] { return spooler->Spool().Count(); });
  }

  // Sends reports first..last, gapMs apart, each waited for until the reception has it in the
  // spool; the longest such wait in milliseconds.
  long SendAndAwaitKept(int first, int last, int gapMs) {
    long longest = 0;
    for (int i = first; i <= last; ++i) {
      const auto sent = Clock::now();
      pty.Write(Kx12Report(i));
      EXPECT_TRUE(WaitUntil([&] { return Kept() >= size_t(i - first + 1); })) << "report " << i;
      longest = std::max(
          longest,
          long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count()));
      std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    return longest;
  }

  // Every report first..last stored exactly once, in the order it was received.
  void ExpectStoredOnceInOrder(int first, int last) {
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), size_t(last - first + 1));
    for (size_t i = 0; i < rows.size(); ++i)
      EXPECT_EQ(HeaderTime(rows[i]), TimeText(first + int(i)));
  }

  Pty pty;
  uint16_t noePort = 0;
  std::unique_ptr<TStorageWorker> worker;
};

// Holds the worker inside a write until it is opened.
class TGate {
 public:
  void Pass() {
    std::unique_lock lock(FMutex);
    ++FWaiting;
    FCv.wait(lock, [this] { return FOpen; });
  }
  void Open() {
    {
      std::lock_guard lock(FMutex);
      FOpen = true;
    }
    FCv.notify_all();
  }
  int Waiting() {
    std::lock_guard lock(FMutex);
    return FWaiting;
  }

 private:
  std::mutex FMutex;
  std::condition_variable FCv;
  bool FOpen = false;
  int FWaiting = 0;
};

TEST_F(StorageWorkerTest, AnAnswerAfterTheWaitStoresEachReportOnceInOrder) {
  const std::filesystem::path file = dir.path() / "data.dbs";
  StartOnWorker([&](TSqlConnection& c) { OpenNewDatabase(c, file); },
                [&](TSqlConnection& c) {
                  c.Open(file);
                  ApplyDurableSettings(c);
                });
  auto gate = std::make_shared<TGate>();
  worker->RunAndWait([&] {
    worker->Connection().SetFaultForTests([gate](const std::string&) {
      gate->Pass();
      return 0;
    });
  });
  pty.Write(Kx12Report(1));
  ASSERT_TRUE(WaitUntil([&] { return gate->Waiting() > 0 && Kept() == 1; }));
  // Past the wait the report counts as kept in the outbox; the next one is kept at once,
  // without a store of its own while the first is still with the worker.
  ASSERT_TRUE(WaitOnUi([&] { return spooler->StoreInFlight(); }));
  pty.Write(Kx12Report(2));
  ASSERT_TRUE(WaitUntil([&] { return Kept() == 2; }));
  OnUi([&] {
    EXPECT_TRUE(spooler->WaitsForConnection());
    EXPECT_TRUE(spooler->ServerAway());  // the report list is not read meanwhile
    EXPECT_EQ(ui.outboxNote, "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna");
  });
  EXPECT_EQ(log.WithPrefix(llWarning, "TfrrMain.keptInOutbox - report ").size(), 2u);
  gate->Open();
  ASSERT_TRUE(WaitUntil([&] { return Kept() == 0; }));
  ExpectStoredOnceInOrder(1, 2);
  OnUi([&] {
    EXPECT_FALSE(spooler->StoreInFlight());
    EXPECT_FALSE(spooler->WaitsForConnection());
    EXPECT_EQ(worker->Store().LastAddedReportId(), 2);
  });
}

TEST_F(StorageWorkerTest, AnExclusiveSqliteLockNeitherHoldsTheLineNorTheAnswers) {
  // The worker waits out the lock for a minute: any wait of the window for it would show.
  spoolerOptions.busyTimeoutMs = 60000;
  const std::filesystem::path file = dir.path() / "data.dbs";
  StartOnWorker([&](TSqlConnection& c) { OpenNewDatabase(c, file); },
                [&](TSqlConnection& c) {
                  c.Open(file);
                  ApplyDurableSettings(c);
                });
  TSqlConnection other;
  other.Open(file);
  other.Exec("BEGIN EXCLUSIVE");
  long longest = 0, longestAnswer = 0;
  {
    TNoeAsker asker(noePort);
    longest = SendAndAwaitKept(1, 4, 50);
    ASSERT_TRUE(WaitUntil([&] { return asker.Answers() >= 5; }));
    EXPECT_EQ(asker.Failures(), 0);
    EXPECT_LT(asker.MaxMs(), 10000);
    longestAnswer = asker.MaxMs();
  }
  EXPECT_LT(longest, 10000);
  std::printf("database held: 4 reports read, longest read %ld ms, longest NOE answer %ld ms\n",
              longest, longestAnswer);
  OnUi([&] {
    EXPECT_TRUE(spooler->WaitsForConnection());
    EXPECT_EQ(spooler->LastFailure(), kDatabaseNoAnswer);
    EXPECT_EQ(ui.outboxNote, "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna");
  });
  other.Exec("COMMIT");
  ASSERT_TRUE(WaitUntil([&] { return Kept() == 0; }));
  ExpectStoredOnceInOrder(1, 4);
  OnUi([&] { EXPECT_EQ(spooler->LastFailure(), ""); });
}

// VK_FREEZE_SECONDS and VK_REPORT_GAP_MS make it the long run (120 s, reports at 1/s); the
// figures are printed.
TEST_F(StorageWorkerTest, AFrozenServerConnectionNeitherHoldsTheLineNorTheAnswers) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  TTcpProxy proxy(uint16_t(server.Port()));
  if (!proxy.Running()) GTEST_SKIP() << "no TCP relay on this system";
  TPgTarget target = server.CreateDatabase("worker_freeze");
  target.host = "127.0.0.1";
  target.port = proxy.Port();
  StartOnWorker(
      [&](TSqlConnection& c) {
        c.OpenPostgres(target);
        CreatePostgresStructure(c);
        TSqlQuery q(c);
        ASSERT_TRUE(checkDatabaseStructure(q).readyForStoring);
      },
      [&](TSqlConnection& c) {
        TPgTarget limited = target;
        limited.statementTimeoutMs = kWorkerStatementTimeoutMs;
        limited.lockTimeoutMs = kWorkerLockTimeoutMs;
        c.OpenPostgres(limited);
      });
  const int freezeSeconds = EnvInt("VK_FREEZE_SECONDS", 3);
  const int gapMs = EnvInt("VK_REPORT_GAP_MS", 200);
  const int reports = std::max(2, freezeSeconds * 1000 / gapMs);

  // One report on the way in, to show the road is open.
  pty.Write(Kx12Report(1));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));
  proxy.Freeze(true);
  long longestRead = 0, longestAnswer = 0;
  int answers = 0;
  {
    TNoeAsker asker(noePort);
    longestRead = SendAndAwaitKept(2, reports + 1, gapMs);
    ASSERT_TRUE(WaitUntil([&] { return asker.Answers() >= 5; }));
    EXPECT_EQ(asker.Failures(), 0);
    EXPECT_LT(asker.MaxMs(), 10000);
    longestAnswer = asker.MaxMs();
    answers = asker.Answers();
  }
  EXPECT_LT(longestRead, 10000);
  {
    // The result stored before the freeze is answered while the connection is frozen.
    TNoeClient client(noePort);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.AskJson(R"({"cmd":"getresult","id":"a"})")["result"].size(), 5u);
  }
  OnUi([&] {
    EXPECT_TRUE(spooler->WaitsForConnection());
    EXPECT_EQ(ui.outboxNote, "Zapisano lokalnie – wyślę do bazy, gdy będzie dostępna");
  });
  const size_t keptAtThaw = Kept();
  EXPECT_EQ(keptAtThaw, size_t(reports));
  proxy.Freeze(false);
  const auto thawed = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return Kept() == 0; }, std::chrono::seconds(120)));
  const long deliveredMs =
      long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - thawed).count());
  ExpectStoredOnceInOrder(1, reports + 1);
  std::printf(
      "freeze %d s, reports every %d ms: %d read, longest read %ld ms; NOE answers %d, longest "
      "%ld ms; %zu kept at the thaw, all stored %ld ms after it\n",
      freezeSeconds, gapMs, reports, longestRead, answers, longestAnswer, keptAtThaw, deliveredMs);
  // The NOE client's result is now the last report.
  TNoeClient client(noePort);
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.AskJson(R"({"cmd":"getresult","id":"a"})")["result"].size(), 5u);
}

}  // namespace
}  // namespace vk
