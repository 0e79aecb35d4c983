// The report list of the main window at 1,000,000 reports: opening it (the count and the first
// page) and jumping to its oldest row (Ctrl+End), against a bare SQLite COUNT(*) of the same
// table, the least any list that shows its length must pay; sorting it by a caption and
// filtering it, against SQLite ordering the bare ids.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/ui/report_list_model.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

constexpr int kReports = 1000000;

// One database for the whole run, filled with bare inserts in one transaction, removed at exit.
class ListDatabase {
 public:
  ListDatabase() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-list-XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
    const fs::path file = folder_ / "data.dbs";
    test::OpenNewDatabase(conn_, file);
    test::AddUserRow(conn_, 1, "Jan", "Kos");
    sqlite3* db = conn_.Handle();
    sqlite3_stmt* report = nullptr;
    sqlite3_stmt* detail = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO reports (id_user, date, count_type, isSN, amount, direction, "
                       "note, currency) VALUES (?, '2026-12-20 10:11:12', 'Nominał', 0, ?, ?, "
                       "'utarg', 'PLN')",
                       -1, &report, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO report_details (id_report, data) VALUES (?, '{}')", -1,
                       &detail, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 1; i <= kReports; ++i) {
      // Every tenth report came in background mode, without a user.
      if (i % 10 == 0)
        sqlite3_bind_null(report, 1);
      else
        sqlite3_bind_int(report, 1, 1);
      sqlite3_bind_double(report, 2, i * 10.0);
      sqlite3_bind_int(report, 3, i % 2);
      sqlite3_step(report);
      sqlite3_reset(report);
      sqlite3_bind_int64(detail, 1, sqlite3_last_insert_rowid(db));
      sqlite3_step(detail);
      sqlite3_reset(detail);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(report);
    sqlite3_finalize(detail);
  }
  ~ListDatabase() {
    conn_.Close();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  TSqlConnection& Connection() { return conn_; }

 private:
  fs::path folder_;
  TSqlConnection conn_;
};

ListDatabase& Db() {
  static ListDatabase db;
  return db;
}

void BM_BareCount(benchmark::State& state) {
  sqlite3* db = Db().Connection().Handle();
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM reports", -1, &stmt, nullptr);
    sqlite3_step(stmt);
    benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
    sqlite3_finalize(stmt);
  }
}
BENCHMARK(BM_BareCount)->Unit(benchmark::kMillisecond);

// Opening the list: its length and the rows of the first screen.
void BM_ListFirstPage(benchmark::State& state) {
  for (auto _ : state) {
    TReportListModel model;
    model.Open(Db().Connection());
    for (int row = 0; row < 40; ++row) benchmark::DoNotOptimize(model.data(model.index(row, 1)));
  }
  state.counters["rows"] = kReports;
}
BENCHMARK(BM_ListFirstPage)->Unit(benchmark::kMillisecond);

// Ctrl+End on the open list: the last screen of rows.
void BM_ListJumpToEnd(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TReportListModel model;
    model.Open(Db().Connection());
    state.ResumeTiming();
    for (int row = kReports - 40; row < kReports; ++row)
      benchmark::DoNotOptimize(model.data(model.index(row, 1)));
  }
}
BENCHMARK(BM_ListJumpToEnd)->Unit(benchmark::kMillisecond);

// The scroll bar dragged to the middle: the farthest a page can lie from both ends.
void BM_ListJumpToMiddle(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TReportListModel model;
    model.Open(Db().Connection());
    state.ResumeTiming();
    benchmark::DoNotOptimize(model.data(model.index(kReports / 2, 1)));
  }
}
BENCHMARK(BM_ListJumpToMiddle)->Unit(benchmark::kMillisecond);

// Page Down from a row already shown: counted from the known row, not from the list's end.
void BM_ListPageDownInTheMiddle(benchmark::State& state) {
  TReportListModel model;
  model.Open(Db().Connection());
  benchmark::DoNotOptimize(model.data(model.index(kReports / 2, 1)));
  int row = kReports / 2;
  for (auto _ : state) {
    row += TReportListModel::kPageRows;
    if (row >= kReports) row = kReports / 2;
    benchmark::DoNotOptimize(model.data(model.index(row, 1)));
  }
}
BENCHMARK(BM_ListPageDownInTheMiddle)->Unit(benchmark::kMillisecond);

// The least a sorted list must pay: SQLite ordering every report's id by the amount.
void BM_BareSortedIds(benchmark::State& state) {
  sqlite3* db = Db().Connection().Handle();
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM reports ORDER BY amount, id DESC", -1, &stmt, nullptr);
    int64_t sum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) sum += sqlite3_column_int64(stmt, 0);
    benchmark::DoNotOptimize(sum);
    sqlite3_finalize(stmt);
  }
}
BENCHMARK(BM_BareSortedIds)->Unit(benchmark::kMillisecond);

// A click on a caption of the open list, and its first screen (state.range(0): the column).
void BM_ListSortByColumn(benchmark::State& state) {
  TReportListModel model;
  model.Open(Db().Connection());
  bool ascending = true;
  for (auto _ : state) {
    model.SetView(static_cast<int>(state.range(0)),
                  ascending ? Qt::AscendingOrder : Qt::DescendingOrder, QString());
    for (int row = 0; row < 40; ++row) benchmark::DoNotOptimize(model.data(model.index(row, 1)));
    ascending = !ascending;
  }
}
// Kwota (a number), Operator (a joined name), Data i godzina (text).
BENCHMARK(BM_ListSortByColumn)->Arg(1)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond);

// Ctrl+End on the sorted list.
void BM_ListSortedJumpToEnd(benchmark::State& state) {
  TReportListModel model;
  model.Open(Db().Connection());
  model.SetView(1, Qt::AscendingOrder, QString());
  for (auto _ : state) {
    for (int row = kReports - 40; row < kReports; ++row)
      benchmark::DoNotOptimize(model.data(model.index(row, 1)));
    state.PauseTiming();
    model.SetView(1, Qt::AscendingOrder, QString());  // the pages read again next time
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ListSortedJumpToEnd)->Unit(benchmark::kMillisecond);

// The filter: the background reports (every tenth), and a text no row holds.
void BM_ListFilter(benchmark::State& state) {
  TReportListModel model;
  model.Open(Db().Connection());
  const QString text = state.range(0) == 0 ? QStringLiteral("tryb w tle") : QStringLiteral("zzz");
  for (auto _ : state) {
    model.SetView(-1, Qt::DescendingOrder, text);
    for (int row = 0; row < 40; ++row) benchmark::DoNotOptimize(model.data(model.index(row, 1)));
  }
  state.counters["rows"] = model.rowCount();
}
BENCHMARK(BM_ListFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
