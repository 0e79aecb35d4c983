// Ten years of a busy cash desk: the figures of a database of 1,000,000 stored reports (built once
// and cached in the build folder, see bench_database.h). Start-up to the login window, the report
// list's first and last page, reading one stored report back, and whole summaries as HTML and
// PDF at 10,000 / 100,000 / 1,000,000 rows, each run by varnel-summary in a child process of its
// own so that its peak memory (peak_rss_MB, its high-water mark) is its own. Each summary's
// iteration first reads the same rows and documents with bare SQLite calls, its floor: ratio is
// the tool's time ÷ the floor's, both measured in the same iteration.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.h"
#include "app/ui/report_list_model.h"
#include "bench_database.h"
#include "reports/summary_query.h"
#include "reports/summary_stream.h"
#include "reports/summary_time.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/fake_dialogs.h"

extern char** environ;

namespace vk {
namespace {

namespace fs = std::filesystem;
using bench::kMillion;
using bench::MillionDataFolder;

fs::path DatabaseFile() {
  return MillionDataFolder() / kDatabaseFileName;
}

class TScratch {
 public:
  TScratch() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-million-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Goal: under 500 ms.
void BM_StartUpToTheLoginWindow(benchmark::State& state) {
  TScratch scratch;
  TAppStartParams p;
  p.databaseFile = DatabaseFile();
  p.configFile = scratch.path() / "tallomat3.ini";
  p.programFile = scratch.path() / "varnel-kasjer";
  p.sidSource = [] { return std::string("S-1-22-1-1"); };
  for (auto _ : state) {
    test::TNoWindow ui;
    TAppCore core(ui, p);
    benchmark::DoNotOptimize(core.FormCreate());
  }
}

// The report list as the main window shows it: its model over the list query. Goal: first page
// under 50 ms, last page under 100 ms.
constexpr int kPageRows = 30;

void ReadPage(TReportListModel& model, int firstRow) {
  for (int row = firstRow; row < firstRow + kPageRows && row < model.rowCount(); ++row)
    for (int c = 0; c < model.columnCount(); ++c) benchmark::DoNotOptimize(model.CellText(row, c));
}

void BM_ReportListFirstPage(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(DatabaseFile());
  for (auto _ : state) {
    TReportListModel model;
    model.Open(conn);
    ReadPage(model, 0);
  }
}

// Ctrl+End: the oldest rows, straight after opening.
void BM_ReportListLastPage(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(DatabaseFile());
  int rows = 0;
  for (auto _ : state) {
    TReportListModel model;
    model.Open(conn);
    rows = model.rowCount();
    ReadPage(model, rows - kPageRows);
  }
  state.counters["rows"] = rows;
}

// One stored report read back as an object (the editor opening it). Goal: under 1 ms.
void BM_ReportAsObject(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(DatabaseFile());
  TSqlQuery query(conn);
  int32_t id = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(TDBAdapter::ReportAsObject(query, id));
    id = id % kMillion + 7919;  // spread over the whole file
  }
}

// The child's own peak memory, from its high-water mark read while it runs: the ru_maxrss that
// wait4 gives starts from this process's peak (the kernel carries it over the spawn and the
// exec), so with the million-row database built here it says nothing about the tool.
double WaitWatchingPeak(pid_t pid, int& status, struct rusage& usage) {
  const std::string statusFile = "/proc/" + std::to_string(pid) + "/status";
  double peakMb = 0;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    std::ifstream in(statusFile);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("VmHWM:", 0) == 0) peakMb = std::stod(line.substr(6)) / 1024.0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return peakMb;
}

// The floor of a summary of the newest `rows` reports: its query's rows read with bare SQLite
// calls, every column's text touched, nothing converted or written. Returns the seconds taken.
double ReadSummaryRows(int rows) {
  const auto start = std::chrono::steady_clock::now();
  TSummaryChoices choices;
  choices.dateFrom = bench::SampleDay(kMillion - rows);
  choices.dateTo = bench::SampleDay(kMillion - 1);
  const TSqlFilter filter = BuildWhereClause(choices, -1);
  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_open_v2(DatabaseFile().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, SummaryQueryText(filter).c_str(), -1, &stmt, nullptr) != SQLITE_OK)
    std::abort();
  for (size_t i = 0; i < filter.params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    if (const auto* number = std::get_if<int64_t>(&filter.params[i])) {
      sqlite3_bind_int64(stmt, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&filter.params[i])) {
      sqlite3_bind_text(stmt, index, text->c_str(), -1, SQLITE_STATIC);
    }
  }
  size_t bytes = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < 4; ++c) {
      benchmark::DoNotOptimize(sqlite3_column_text(stmt, c));
      bytes += static_cast<size_t>(sqlite3_column_bytes(stmt, c));
    }
  }
  benchmark::DoNotOptimize(bytes);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs varnel-summary; its wall time is the iteration's time, its peak RSS a counter.
void RunTool(benchmark::State& state, const std::vector<std::string>& args) {
  const fs::path tool = fs::path(VK_BIN_DIR) / "varnel-summary";
  std::vector<char*> argv;
  std::vector<std::string> all{tool.string()};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  double peakMb = 0, cpuSeconds = 0, toolSeconds = 0, floorSeconds = 0;
  for (auto _ : state) {
    floorSeconds += ReadSummaryRows(static_cast<int>(state.range(0)));
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("cannot start varnel-summary");
      return;
    }
    int status = 0;
    struct rusage usage {};
    const double hwmMb = WaitWatchingPeak(pid, status, usage);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count());
    toolSeconds += took.count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("varnel-summary failed");
      return;
    }
    peakMb = hwmMb;
    // On a busy machine the processor time says more than the wall time.
    cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  state.counters["tool_cpu_s"] = cpuSeconds;
  state.counters["floor_s"] = floorSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = toolSeconds / floorSeconds;  // program ÷ floor
  state.counters["peak_rss_MB"] = peakMb;
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  state.counters["bench_rss_MB"] = static_cast<double>(self.ru_maxrss) / 1024.0;  // the floor
  state.counters["us_per_row"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The newest `rows` reports: the last rows / 1,000 storing days.
std::vector<std::string> NewestRows(int rows, const char* format, const fs::path& file) {
  const int lastDay = kMillion - 1;
  return {"--from",
          FormatDay(bench::SampleDay(kMillion - rows)),
          "--to",
          FormatDay(bench::SampleDay(lastDay)),
          format,
          file.string(),
          MillionDataFolder().string()};
}

// Goal at 1,000,000 rows: HTML under 6 s, PDF under 30 s, each under 120 MB.
void BM_SummaryHtml(benchmark::State& state) {
  TScratch scratch;
  RunTool(state,
          NewestRows(static_cast<int>(state.range(0)), "--html", scratch.path() / "summary.html"));
}

void BM_SummaryPdf(benchmark::State& state) {
  TScratch scratch;
  RunTool(state,
          NewestRows(static_cast<int>(state.range(0)), "--pdf", scratch.path() / "summary.pdf"));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(kMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
  b->UseManualTime();
}

// The summaries first, while this process is still small.
BENCHMARK(BM_SummaryHtml)->Apply(Sizes);
BENCHMARK(BM_SummaryPdf)->Apply(Sizes);
BENCHMARK(BM_StartUpToTheLoginWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportListFirstPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportListLastPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportAsObject)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  // The report list model is a Qt model; it needs the application object, not a screen.
  QCoreApplication app(argc, argv);
  // Built before the first figure, so no benchmark pays for it.
  vk::bench::MillionDataFolder();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
