// A received report is never lost: whatever the database refuses (locked by another program, a
// full disk, a read-only file, a damaged page) waits in the spool, is stored automatically once
// the fault is gone, in order and only once; the editor stays open on a failed store; and a
// program killed between the spool and the commit stores the report at its next start.
#include "app/report_spooler.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/reception_fixture.h"
#include "support/child_process.h"
#include "support/database_damage.h"
#include "support/test_database.h"

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;

size_t SpoolFiles(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    n += it->path().extension() == ".vkspool";
  return n;
}

class SpoolerTest : public ReceptionTest {
 protected:
  void StartReceiving(TAfterReport handler) {
    Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
    OnUi([&] {
      ASSERT_TRUE(reception->prepareDefaultDevice());
      reception->SetAfterReportHandler(handler);
    });
  }
  size_t Waiting() {
    return OnUiGet<size_t>([&] { return spooler->Count(); });
  }
  // Every report stored once, in the order it was received.
  void ExpectStoredInOrder(int count) {
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(HeaderTime(rows[i]), TimeText(i + 1));
    EXPECT_EQ(Count("report_details"), count);
  }
};

struct Fault {
  const char* name;
  std::function<void()> apply;
  std::function<void()> remove;
};

TEST_F(SpoolerTest, ReportsTheDatabaseRefusesAreStoredOnceInOrderWhenTheFaultIsGone) {
  // Another program holding the file: kept open from the test's thread.
  auto locker = std::make_shared<TSqlConnection>();
  std::shared_ptr<PageDamage> damage;
  const std::vector<Fault> faults = {
      {"locked by another program",
       [&] {
         locker->Open(dir.path() / "data.dbs");
         locker->Exec("BEGIN EXCLUSIVE");
       },
       [&] {
         locker->Exec("COMMIT");
         locker->Close();
       }},
      {"disk full",  // no size-limited file system without root: the disk's answer, injected
       [&] {
         OnUi([&] {
           connection.SetFaultForTests(
               [](const std::string& sql) { return sql.starts_with("INSERT") ? SQLITE_FULL : 0; });
         });
       },
       [&] { OnUi([&] { connection.SetFaultForTests(nullptr); }); }},
      {"read-only database", [&] { OnUi([&] { connection.Exec("PRAGMA query_only = 1"); }); },
       [&] { OnUi([&] { connection.Exec("PRAGMA query_only = 0"); }); }},
      {"damaged page",
       [&] { damage = std::make_shared<PageDamage>(dir.path() / "data.dbs", "report_details"); },
       [&] { damage->Mend(); }},
  };
  StartReceiving(TAfterReport::Background);
  int64_t before = 0;
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    log.Texts(llError);
    fault.apply();
    for (int i = 1; i <= 3; ++i) OnUi([&] { reception->setRawReportData(Kx12ReportText(i)); });
    EXPECT_EQ(Waiting(), 3u);
    EXPECT_EQ(SpoolFiles(SpoolFolder()), 3u);
    OnUi([&] {
      EXPECT_EQ(ui.unsavedReports, 3u);
      EXPECT_EQ(ui.trayMessages.size(), 1u);  // once, not per report
    });
    fault.remove();
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }));
    EXPECT_EQ(SpoolFiles(SpoolFolder()), 0u);
    OnUi([&] { EXPECT_EQ(ui.unsavedReports, 0u); });
    const std::vector<StoredRow> rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(before + 3));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(HeaderTime(rows[before + i]), TimeText(i + 1));
    EXPECT_EQ(Count("report_details"), before + 3);
    before += 3;
    OnUi([&] {
      ui.trayMessages.clear();
      TSqlQuery q(connection);
      q.Open("PRAGMA integrity_check");
      EXPECT_EQ(q.AsString(0), "ok");
      q.Close();
    });
  }
  EXPECT_TRUE(log.Mentions("database is locked"));
  EXPECT_TRUE(log.Mentions("database or disk is full"));
  EXPECT_TRUE(log.Mentions("attempt to write a readonly database"));
  EXPECT_TRUE(log.Mentions("malformed"));
}

TEST_F(SpoolerTest, EditorStaysOpenOnAFailedStoreAndTheNextOkStoresTheReport) {
  StartReceiving(TAfterReport::Editor);
  ui.editor = [](TCalculating* r, bool, std::vector<std::string>* changes, TSqlQuery*) {
    r->direction = kDirectionPayIn;
    r->note = "uwaga kasjera";
    changes->push_back("Utworzenie raportu");
    return kEditorOk;
  };
  OnUi([&] { connection.Exec("PRAGMA query_only = 1"); });
  ui.editorRetries = 1;
  ui.beforeEditorRetry = [&] { connection.Exec("PRAGMA query_only = 0"); };
  OnUi([&] { reception->setRawReportData(Kx12ReportText(1)); });
  OnUi([&] {
    EXPECT_EQ(ui.editorShown, 1);
    ASSERT_EQ(ui.editorRefusals.size(), 1u);
    EXPECT_EQ(ui.editorRefusals[0],
              "Nie udało się zapisać raportu: baza danych jest tylko do odczytu. Raport jest "
              "zachowany i zostanie zapisany automatycznie.");
  });
  std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].direction, kDirectionPayIn);
  EXPECT_EQ(rows[0].note, "uwaga kasjera");
  EXPECT_EQ(Count("report_change_items"), 1);  // "Utworzenie raportu" once, not per OK
  EXPECT_EQ(Waiting(), 0u);

  // Refused and then cancelled: the cashier was told it is kept, so it is, with the
  // corrections, and it is stored once the database takes it.
  OnUi([&] { connection.Exec("PRAGMA query_only = 1"); });
  ui.editorRetries = 0;
  OnUi([&] { reception->setRawReportData(Kx12ReportText(2)); });
  EXPECT_EQ(Waiting(), 1u);
  OnUi([&] { connection.Exec("PRAGMA query_only = 0"); });
  ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }));
  rows = Rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(HeaderTime(rows[1]), "00:00:02");
  EXPECT_EQ(rows[1].note, "uwaga kasjera");
  EXPECT_EQ(Count("report_change_items"), 2);

  // Cancelled without confirming: the cashier did not want it.
  ui.editor = nullptr;
  OnUi([&] { reception->setRawReportData(Kx12ReportText(3)); });
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(RowCount(), 2u);
}

TEST_F(SpoolerTest, ReportWhoseCommitAnswerWasLostIsNotStoredTwice) {
  StartReceiving(TAfterReport::Background);
  // The entry was committed, but the program never heard of it (and kept it).
  OnUi([&] {
    TSpoolEntry entry;
    entry.document = reception->DevController()->LoadData(Kx12ReportText(1));
    entry.confirmed = true;
    entry = spooler->Spool().Add(entry);
    std::unique_ptr<TCalculating> report = ReportFromJson(entry.document);
    EXPECT_TRUE(store->StoreSpooledReport(report.get(), nullptr, kNoUserId, entry.key, "test"));
    EXPECT_EQ(spooler->StorePending(), "");
  });
  EXPECT_EQ(RowCount(), 1u);
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_TRUE(log.HasPrefix(llWarning, "TReportSpooler.StorePending - report "));
}

TEST_F(SpoolerTest, ReportTheDatabaseCanNeverTakeIsSetAsideAndHoldsUpNothing) {
  StartReceiving(TAfterReport::Background);
  OnUi([&] {
    TSpoolEntry broken;
    broken.document = "{\"data\": {\"items\": [{\"denom\": \"BON\", \"fit\": \"x\"}]}}";
    broken.confirmed = true;
    spooler->Keep(broken);
    reception->setRawReportData(Kx12ReportText(1));
  });
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(RowCount(), 1u);
  size_t aside = 0;
  for (const auto& e : fs::directory_iterator(SpoolFolder()))
    aside += e.path().extension() == ".rejected";
  EXPECT_EQ(aside, 1u);
}

// A report refused for what it holds is no stored report: in background mode the handler says
// so (nothing goes on) and the entry is set aside with its reason; in the editor the cashier is
// told and can correct it, and the corrected report is stored once.
TEST_F(SpoolerTest, ReportRefusedForItsContentIsAFailureNotAStore) {
  const std::string bonLine = R"({"denom":"BON","fit":"1","unfit":"0","amount":"5"})";
  StartReceiving(TAfterReport::Background);
  const std::string document =
      R"({"data":{"mode":"Nominał","currency":"PLN","items":[)" + bonLine + "]}}";
  EXPECT_FALSE(OnUiGet<bool>([&] { return reception->EditAndSaveReportInBackground(document); }));
  EXPECT_EQ(RowCount(), 0u);
  std::vector<TSpoolEntry> aside;
  for (const auto& e : fs::directory_iterator(SpoolFolder()))
    if (e.path().extension() == ".rejected")
      aside.push_back(TFileReportSpool::EntryFromText(ReadFileBytes(e.path())));
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].document, document);
  EXPECT_NE(aside[0].refusal.find("'BON' is not a valid integer value"), std::string::npos)
      << aside[0].refusal;

  OnUi([&] { reception->SetAfterReportHandler(TAfterReport::Editor); });
  int shown = 0;
  ui.editorRetries = 1;
  ui.editor = [&](TCalculating* report, bool, std::vector<std::string>*, TSqlQuery*) {
    // First a voucher line the mode cannot value, then the cashier takes it out again.
    if (shown++ == 0) {
      report->data.items.push_back({{"1", "0", "5"}, "BON"});
    } else {
      report->data.items.pop_back();
    }
    report->direction = kDirectionPayIn;
    return kEditorOk;
  };
  OnUi([&] { reception->setRawReportData(Kx12ReportText(1)); });
  ASSERT_EQ(ui.editorRefusals.size(), 1u);
  EXPECT_EQ(ui.editorRefusals[0].rfind("Raportu nie można zapisać: ", 0), 0u)
      << ui.editorRefusals[0];
  EXPECT_EQ(RowCount(), 1u);
  EXPECT_EQ(Waiting(), 0u);
  EXPECT_EQ(SpoolFiles(SpoolFolder()), 0u);
}

// What a run can leave in the spool besides parsed reports: a text kept but killed before its
// parser read it is parsed at the next start and stored; a text of no known model, and entries
// whose document is no report at all, are set aside with their text - never stored as 0.00.
TEST_F(SpoolerTest, KeptTextsAreParsedAtStartAndNonReportsAreSetAside) {
  StartReceiving(TAfterReport::Background);
  OnUi([&] {
    const auto keep = [&](const std::string& raw, int type, const std::string& document) {
      TSpoolEntry e;
      e.rawText = raw;
      e.deviceType = type;
      e.document = document;
      e.confirmed = true;
      spooler->Spool().Add(e);
    };
    keep(Kx12ReportText(1), 7, "");
    keep("RAPORT", 0, "");
    keep("noise", 7, "not json");
    keep("noise", 7, "{}");
    keep(Kx12ReportText(2), 7, "");
    EXPECT_EQ(ParseKeptTexts(*spooler, *configuration), 2);
    EXPECT_EQ(spooler->StorePending(), "");
  });
  ExpectStoredInOrder(2);
  EXPECT_EQ(SpoolFiles(SpoolFolder()), 0u);
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(SpoolFolder()))
    if (e.path().extension() == ".rejected")
      aside.push_back(TFileReportSpool::EntryFromText(ReadFileBytes(e.path())).rawText);
  std::sort(aside.begin(), aside.end());
  EXPECT_EQ(aside, (std::vector<std::string>{"RAPORT", "noise", "noise"}));
}

TEST_F(SpoolerTest, ReportsStoredAtStartReachTheIntegrationsOnceTheyExist) {
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  Start("[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() +
        "\ntask=0\n[integration]\nsoftnetactive=1\nsoftnetpath=" + softnet.string() + "\n");
  OnUi([&] {
    std::vector<std::unique_ptr<TCalculating>> stored;
    stored.push_back(
        ReportFromJson("{\"data\":{\"currency\":\"PLN\",\"mode\":\"Nominal\",\"items\":[{\"denom\":"
                       "\"100\",\"fit\":\"3\",\"unfit\":\"0\",\"amount\":\"300\"}]}}"));
    stored.back()->id = 41;
    reception->ForwardAfterIntegrations(std::move(stored));
  });
  EXPECT_TRUE(fs::is_empty(softnet));
  OnUi([&] { ASSERT_TRUE(reception->prepareDefaultDevice()); });
  EXPECT_TRUE(WaitUntil([&] { return !fs::is_empty(softnet); }));
  // Once only: a later device selection does not send them again.
  const auto files = [&] { return std::distance(fs::directory_iterator(softnet), {}); };
  const auto before = files();
  OnUi([&] { reception->prepareDefaultDevice(); });
  EXPECT_EQ(files(), before);
}

const char* const kKilledDocument =
    "{\"data\":{\"currency\":\"PLN\",\"mode\":\"Nominal\",\"items\":[{\"denom\":\"100\","
    "\"fit\":\"3\",\"unfit\":\"0\",\"amount\":\"300\"}]}}";

// The child that is killed: keeps the report in the spool (and commits it too when told), says
// so in the file of its orders' last line, and waits for its end. Its orders: "commit" or "keep",
// the database, the spool folder and that file, one a line.
TEST(SpoolKill, DISABLED_KeepsAReport) {
  std::istringstream orders(ChildOrders());
  std::string mode, db, spoolFolder, done;
  if (!std::getline(orders, mode) || !std::getline(orders, db) ||
      !std::getline(orders, spoolFolder) || !std::getline(orders, done))
    GTEST_SKIP() << "runs as the child of ReportKeptBeforeTheKillIsStoredOnceAtTheNextStart";
  TSqlConnection conn;
  prepareConnection(conn, fs::path(db));
  if (!openDatabase(conn)) std::_Exit(2);
  TSqlQuery query(conn);
  TReportStore store(query);
  TFileReportSpool spool({fs::path(spoolFolder)});
  TSpoolEntry entry;
  entry.document = ReportToJson(*ReportFromJson(kKilledDocument));
  entry.confirmed = true;
  entry = spool.Add(entry);
  if (mode == "commit") {
    std::unique_ptr<TCalculating> report = ReportFromJson(entry.document);
    store.StoreSpooledReport(report.get(), nullptr, kNoUserId, entry.key, "child");
  }
  WriteFileBytes(fs::path(done), "k");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// A child process keeps the report in the spool (and, in the second case, commits it too) and
// is killed before it can finish; the next start stores what it left, exactly once.
TEST(SpoolKill, ReportKeptBeforeTheKillIsStoredOnceAtTheNextStart) {
  for (const bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
    TempDir dir;
    const fs::path db = dir.path() / "data.dbs";
    const fs::path spoolFolder = dir.path() / "spool";
    test::CreateTestDatabase(db);
    const fs::path done = dir.path() / "done";
    TChildProcess child("SpoolKill.DISABLED_KeepsAReport",
                        std::string(committed ? "commit" : "keep") + "\n" + db.string() + "\n" +
                            spoolFolder.string() + "\n" + done.string() + "\n",
                        dir.path() / "child.txt");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(done); }, std::chrono::seconds(60)))
        << ReadFileBytes(dir.path() / "child.txt");
    child.Kill();
    ASSERT_TRUE(child.Killed());

    for (int start = 0; start < 2; ++start) {
      TSqlConnection conn;
      prepareConnection(conn, db);
      ASSERT_TRUE(openDatabase(conn));
      TSqlQuery query(conn);
      TReportStore store(query);
      TReportSpooler spooler(std::make_unique<TFileReportSpool>(std::vector<fs::path>{spoolFolder}),
                             store, conn);
      EXPECT_EQ(spooler.Count(), start == 0 ? 1u : 0u);
      EXPECT_EQ(spooler.StorePending(), "");
      EXPECT_EQ(spooler.Count(), 0u);
      query.Open("SELECT COUNT(*), SUM(amount) FROM reports");
      EXPECT_EQ(query.AsInteger(0), 1);
      EXPECT_EQ(query.AsFloat(1), 300.0);
      query.Close();
    }
  }
}

// The number of the KX-12 report (its time line) a stored document or a text holds.
int ReportNumber(const std::string& document) {
  const std::string t = ReportFromJson(document)->header.time;
  return t.size() == 8 ? std::stoi(t.substr(0, 2)) * 3600 + std::stoi(t.substr(3, 2)) * 60 +
                             std::stoi(t.substr(6, 2))
                       : -1;
}

std::vector<int> StoredNumbers(TSqlConnection& conn) {
  std::vector<int> numbers;
  TSqlQuery q(conn);
  for (q.Open("SELECT data FROM report_details ORDER BY id_report"); !q.Eof(); q.Next())
    numbers.push_back(ReportNumber(q.AsString(0)));
  return numbers;
}

// The child of EveryReportKeptBeforeAKillIsStoredOnce: starts as the program does (the texts
// a killed run left are parsed and stored first), then receives the KX-12 reports after the last
// one it has (kept or stored) up to the count, in background mode, noting each one once the
// reception has kept and parsed it. Its orders: the folder, the count, one a line.
TEST(ReceptionKill, DISABLED_ReceivesReports) {
  std::istringstream orders(ChildOrders());
  std::string folderText, countText;
  if (!std::getline(orders, folderText) || !std::getline(orders, countText))
    GTEST_SKIP() << "runs as the child of EveryReportKeptBeforeAKillIsStoredOnce";
  const fs::path folder(folderText);
  const int count = std::stoi(countText);
  TConfiguration configuration(folder / "tallomat3.ini");
  TSqlConnection conn;
  prepareConnection(conn, folder / "data.dbs");
  if (!openDatabase(conn)) std::_Exit(2);
  TSqlQuery query(conn);
  TReportStore store(query);
  TReportSpooler spooler(
      std::make_unique<TFileReportSpool>(std::vector<fs::path>{folder / "spool"}), store, conn);
  ParseKeptTexts(spooler, configuration);
  if (!spooler.StorePending().empty()) std::_Exit(3);
  int next = 1;
  for (const int n : StoredNumbers(conn)) next = std::max(next, n + 1);
  std::istringstream kept(ReadFileBytes(folder / "kept"));
  for (std::string line; std::getline(kept, line);)
    if (!line.empty()) next = std::max(next, std::stoi(line) + 1);
  FakeReceptionUi ui;
  std::ofstream progress(folder / "kept", std::ios::app);
  int receiving = 0;
  ui.onLogToWindow = [&](const std::string& text) {
    // The reception shows the document once the text is kept and parsed.
    if (text.starts_with("{")) progress << receiving << "\n" << std::flush;
  };
  TReportReception reception(
      configuration, query, spooler, [] { return kNoUserId; }, ui, ui, nullptr);
  if (!reception.prepareDefaultDevice()) std::_Exit(4);
  reception.SetAfterReportHandler(TAfterReport::Background);
  for (receiving = next; receiving <= count; ++receiving)
    reception.setRawReportData(Kx12ReportText(receiving));
  WriteFileBytes(folder / "done", "k");
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

// Reports arriving while the program is killed at random moments: every report the reception
// had kept is stored once, in order, none as an empty report, and the database stays whole with
// valid documents. VK_KILL_ROUNDS sets the number of kills (30 by default).
TEST(ReceptionKill, EveryReportKeptBeforeAKillIsStoredOnce) {
  const char* rounds = std::getenv("VK_KILL_ROUNDS");
  const int kills = rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 30;
  constexpr int kReports = 200;
  TempDir dir;
  test::CreateTestDatabase(dir.path() / "data.dbs");
  WriteFileBytes(dir.path() / "tallomat3.ini",
                 "[GENERAL]\ndevice=7\nport=" + (dir.path() / "ttyNone").string() + "\ntask=0\n");
  WriteFileBytes(dir.path() / "kept", "");
  std::mt19937 random(std::random_device{}());
  const std::string orders = dir.path().string() + "\n" + std::to_string(kReports) + "\n";
  // Every kill lands while reports arrive: the run is cut short after a random number of them.
  const auto keptLines = [&] {
    const std::string text = ReadFileBytes(dir.path() / "kept");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  };
  int killed = 0;
  for (; killed < kills && !fs::exists(dir.path() / "done"); ++killed) {
    const int before = keptLines();
    // At most half the reports left per kill left (more arrive while the kill comes), so every
    // kill asked for happens before the reports run out; none at all kills the child while it
    // starts (adopting the spool).
    const int perKill = std::max(0, kReports - before) / (2 * (kills - killed));
    const int more = static_cast<int>(random() % (perKill + 1));
    TChildProcess child("ReceptionKill.DISABLED_ReceivesReports", orders, dir.path() / "child.txt");
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(
        WaitUntil([&] { return keptLines() >= before + more || fs::exists(dir.path() / "done"); },
                  std::chrono::seconds(60)))
        << ReadFileBytes(dir.path() / "child.txt");
    // A moment inside the next report's way, different every time.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    child.Kill();
  }
  std::printf("killed %d times\n", killed);
  TChildProcess last("ReceptionKill.DISABLED_ReceivesReports", orders, dir.path() / "child.txt");
  ASSERT_TRUE(last.Started());
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dir.path() / "done"); }, std::chrono::seconds(120)))
      << ReadFileBytes(dir.path() / "child.txt");
  last.Kill();

  TSqlConnection conn;
  conn.Open(dir.path() / "data.dbs");
  std::vector<int> expected(kReports);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(StoredNumbers(conn), expected);
  TSqlQuery q(conn);
  q.Open("PRAGMA integrity_check");
  EXPECT_EQ(q.AsString(0), "ok");
  q.Open("SELECT COUNT(*) FROM report_details WHERE json_valid(data) = 0");
  EXPECT_EQ(q.AsInteger(0), 0);
  q.Open("SELECT COUNT(*) FROM reports WHERE amount = 0");
  EXPECT_EQ(q.AsInteger(0), 0);
  q.Close();
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(dir.path() / "spool")) left += !e.is_directory();
  EXPECT_EQ(left, 0u);
}

}  // namespace
}  // namespace vk
