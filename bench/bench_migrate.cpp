// Copying a desk's data.dbs of 100,000 reports (every tenth with 20 banknote numbers, every
// fifth with a change history) into an empty target with the storage code of varnel-migrate:
// an SQLite file and a PostgreSQL server's database.
// The database is built once and kept in the build folder. The ratio to compare on a noisy
// machine: the copy against reading the same rows from the source alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bench_database.h"
#include "storage/database.h"
#include "storage/migration.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/postgres_server.h"
#include "support/test_database.h"

namespace vk::bench {
namespace {

constexpr int kReports = 100000;

const fs::path& SourceFolder() {
  static const fs::path folder = [] {
    const fs::path done = fs::path(VK_BENCH_CACHE_DIR) / "migrate-100k";
    if (fs::exists(done / kDatabaseFileName)) return done;
    const fs::path building = fs::path(VK_BENCH_CACHE_DIR) / "migrate-100k.building";
    std::error_code ec;
    fs::remove_all(building, ec);
    fs::create_directories(building);
    std::fprintf(stderr, "building the database of %d reports (once)...\n", kReports);
    {
      test::TSummaryDatabase db(building);
      for (int i = 0; i < 5; ++i) db.AddUser("Kasjer", std::to_string(i));
      TReportStore store(db.Query());
      db.Connection().Exec("BEGIN");
      for (int n = 0; n < kReports; ++n) {
        TCalculating r = SampleReport(n);
        if (n % 10 == 0)
          for (int s = 0; s < 20; ++s)
            r.serialNo.push_back({"AB" + std::to_string(10000000 + n * 20 + s), "100", "PLN"});
        db.StoreInOpenTransaction(r, 1 + n % 5, SampleDate(n));
        if (n % 5 == 0) {
          const std::vector<std::string> changes = {"Zmiana kierunku", "Uwagi: " + r.note};
          store.saveReportChanges(r.id, &changes, 1 + n % 5);
        }
      }
      db.Connection().Exec("COMMIT");
    }
    fs::rename(building, done);
    return done;
  }();
  return folder;
}

// Copies the source database into the target openTarget makes afresh for each round, timing the
// copy alone.
void MigrateEachRound(benchmark::State& state,
                      const std::function<void(TSqlConnection&)>& openTarget) {
  const fs::path source = SourceFolder() / kDatabaseFileName;
  int64_t reports = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TSqlConnection to;
    openTarget(to);
    TSqlConnection from;
    from.OpenReadOnly(source);
    state.ResumeTiming();
    reports = MigrateDatabase(from, to).copied.at("reports");
  }
  state.counters["reports"] = static_cast<double>(reports);
  state.counters["reports/s"] = benchmark::Counter(static_cast<double>(reports),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_MigrateToEmptySqlite(benchmark::State& state) {
  const fs::path target = fs::path(VK_BENCH_CACHE_DIR) / "migrate-target";
  MigrateEachRound(state, [&](TSqlConnection& to) {
    std::error_code ec;
    fs::remove_all(target, ec);
    fs::create_directories(target);
    test::OpenNewDatabase(to, target / kDatabaseFileName);
  });
}
BENCHMARK(BM_MigrateToEmptySqlite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same into a fresh database of a PostgreSQL server started for the benchmark (skipped
// where PostgreSQL is not installed).
void BM_MigrateToEmptyPostgres(benchmark::State& state) {
  static test::TPostgresServer server;
  if (!server.Available() || !server.Running()) {
    state.SkipWithError((server.Available() ? server.Error() : server.SkipReason()).c_str());
    return;
  }
  int round = 0;
  MigrateEachRound(state, [&](TSqlConnection& to) {
    test::OpenNewPostgresDatabase(to, server.CreateDatabase("migrate_" + std::to_string(++round)));
  });
}
BENCHMARK(BM_MigrateToEmptyPostgres)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same rows only read from the source: the floor of any copy.
void BM_ReadSourceRows(benchmark::State& state) {
  TSqlConnection from;
  from.OpenReadOnly(SourceFolder() / kDatabaseFileName);
  for (auto _ : state) {
    int64_t cells = 0;
    for (const char* table : {"users", "reports", "report_details", "report_changes",
                              "report_change_items", "report_serials", "report_serials_recent"}) {
      TSqlQuery q(from);
      q.Open(std::string("SELECT * FROM ") + table + " ORDER BY rowid");
      for (; !q.Eof(); q.Next())
        for (int c = 0; c < q.FieldCount(); ++c) benchmark::DoNotOptimize(q.Field(c)), ++cells;
      q.Close();
    }
    benchmark::DoNotOptimize(cells);
  }
}
BENCHMARK(BM_ReadSourceRows)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vk::bench
