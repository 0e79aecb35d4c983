// Program start on a database of 100,000 reports: the start-up sequence up to the moment the
// login window would show, and reading the report list's first screenful, each against the
// bare cost of opening the same file and reading its users.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/test_database.h"
#include "users/dm_users.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

constexpr int kReports = 100000;

class BenchDir {
 public:
  BenchDir() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-start-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so tmpl has to be a modifiable
    // string, and each run gets a directory of its own.
    path_ = mkdtemp(tmpl.data());
    TSqlConnection conn;
    test::OpenNewDatabase(conn, path_ / "data.dbs");
    TSqlQuery q(conn);
    TdmUsers users(q, [] { return std::string("S-1-22-1-1"); });
    users.AddNewUser("Anna", "Kowalska", "demo", "", 1);
    // One transaction spans all 200,000 inserts; without it SQLite would commit each insert by
    // itself, which takes far longer.
    conn.Exec("BEGIN");
    for (int i = 1; i <= kReports; ++i) {
      // Only amount and direction vary: report 7 gets amount 7 and direction 1. All reports carry
      // the same date.
      q.ExecSQL(
          "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
          "currency) values (1, '2024-05-06 07:08:09', 'Nominał', 0, ?, ?, '', 'PLN')",
          {int64_t{i}, int64_t{i % 2}});
      // The row id is read before this insert runs, so it is still that of the report inserted
      // just above.
      q.ExecSQL("insert into report_details (id_report, data) values (?, '{\"id\":1}')",
                {conn.LastInsertRowId()});
    }
    conn.Exec("COMMIT");
  }
  ~BenchDir() {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the program.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Each benchmark calls this before its timed loop, so building the database is never part of a
// figure.
BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

// The login window ends the run the moment it is shown (cancelled): what is measured is the
// way there.
class TCancelLogin : public ILoginDialog {
 public:
  void SetCallbacks(const TLoginCallbacks&) override {}
  void SetFormMode(TLoginMode, bool) override {}
  bool Execute() override { return false; }
  void StartBackgroundModeQuietly() override {}
};

class TNoUi : public IAppUi {
 public:
  TMsgAnswer ShowMessage(TMsgKind, const std::string&, TMsgButtons, TMsgAnswer) override {
    return TMsgAnswer::Ok;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    return std::make_unique<TCancelLogin>();
  }
  bool ShowUserManagement() override { return false; }
  void PrepareWindow() override {}
  void AddIntegrationMenuEntry() override {}
  void SetVersionText(const std::string&) override {}
  void SetLockedMode(bool) override {}
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void RequestTerminate() override {}
  void SetUserText(const std::string&) override {}
  void SetNoeStatusText(const std::string&) override {}
  void SetAutorunChecked(bool) override {}
  void SetSidLoginChecked(bool) override {}
  void OpenReportList() override {}
  void CloseReportList() override {}
  void LogToWindow(const std::string&) override {}
};

void BM_BareOpenAndReadUsers(benchmark::State& state) {
  const fs::path db = Dir().path() / "data.dbs";
  for (auto _ : state) {
    TSqlConnection conn;
    conn.Open(db);
    TSqlQuery q(conn);
    q.Open("select * from users");
    benchmark::DoNotOptimize(q.AsString(0));
  }
}
BENCHMARK(BM_BareOpenAndReadUsers)->Unit(benchmark::kMillisecond);

void BM_StartUpToTheLoginWindow(benchmark::State& state) {
  TAppStartParams p;
  p.databaseFile = Dir().path() / "data.dbs";
  p.configFile = Dir().path() / "tallomat3.ini";
  p.programFile = Dir().path() / "varnel-kasjer";
  // The same SID as in BenchDir, where the demo user was added.
  p.sidSource = [] { return std::string("S-1-22-1-1"); };
  for (auto _ : state) {
    // The interface and the core are made and destroyed inside the loop, so each iteration is a
    // complete start.
    TNoUi ui;
    TAppCore core(ui, p);
    benchmark::DoNotOptimize(core.FormCreate());
  }
}
BENCHMARK(BM_StartUpToTheLoginWindow)->Unit(benchmark::kMillisecond);

// The list's first batch (what the window reads on opening), ordered newest first.
void BM_ReportListFirstBatch(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(Dir().path() / "data.dbs");
  const std::string sql = TDaoSqlite::reportListQuery();
  for (auto _ : state) {
    TSqlQuery q(conn);
    q.Open(sql);
    int n = 0;
    for (; n < 256 && !q.Eof(); ++n, q.Next())
      for (int c = 0; c < q.FieldCount(); ++c) benchmark::DoNotOptimize(q.AsString(c));
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_ReportListFirstBatch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
