// Banknote serial numbers at the size of a busy desk's whole history: 1,000,000 stored reports
// with 10 numbers each. Measures the upgrade that indexes such a database, exact and prefix
// searches over the 10,000,000 indexed numbers, the check of a 200-number report against a
// 1,000,000-entry suspect list, and what the index adds to storing one report with 200 numbers
// (against the store without it, on the same disk in the same run).
//
// The two large databases (before and after the upgrade) are built once and kept in the build
// folder (bench-cache/), so later runs start at once; delete the folder to build them again.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"
#include "support/report_builders.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReports = 1000000;
constexpr int kSerialsPerReport = 10;
constexpr int kSuspects = 1000000;

// The time this thread has run on a processor: the disk's sync, which both stores wait for, is
// left out, so the figure shows the work the index adds.
std::chrono::nanoseconds ThreadCpuTime() {
#ifdef CLOCK_THREAD_CPUTIME_ID
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
#else
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
#endif
}

fs::path CacheDir() {
  const fs::path dir = VK_BENCH_CACHE_DIR;
  fs::create_directories(dir);
  return dir;
}

// Two letters and seven digits, as printed on the notes; the same sequence on every run.
std::string SerialAt(std::mt19937_64& rng) {
  const uint64_t v = rng();
  char text[16];
  std::snprintf(text, sizeof text, "%c%c%07u", 'A' + static_cast<int>(v % 26),
                'A' + static_cast<int>((v / 26) % 26), static_cast<unsigned>((v >> 20) % 10000000));
  return text;
}

TCalculating SampleReport(std::mt19937_64& rng, int serials) {
  TCalculating r;
  r.title.title = "KX-30";
  r.header = {"30-004512", "0007", "14:07", "2026-03-05"};
  r.data.mode = "Nominał";
  r.data.currency = "PLN";
  r.data.items = {test::DenomItem("100", std::to_string(serials), "0", "0")};
  for (int i = 0; i < serials; ++i) r.serialNo.push_back({SerialAt(rng), "100", "PLN"});
  r.summary = {"10", "0", "1000"};
  r.time = "2026-03-05T14:07:09.120Z";
  return r;
}

void Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  if (sqlite3_prepare_v2(db, sql, -1, stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// The database as an earlier version left it: reports and their documents, no index.
fs::path OldDatabase() {
  const fs::path file = CacheDir() / "serials-old.dbs";
  if (fs::exists(file)) return file;
  const fs::path scratch = CacheDir() / "serials-old.dbs.building";
  fs::remove(scratch);
  TSqlConnection conn;
  prepareConnection(conn, scratch);
  CreateDatabaseFile(conn, TDaoSqlite::newStructure());
  conn.Open(scratch);
  conn.Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF");
  test::AddUserRow(conn, 1, "Jan", "Kos");
  sqlite3_stmt* report = nullptr;
  sqlite3_stmt* detail = nullptr;
  Prepare(conn.Handle(),
          "INSERT INTO reports (id, id_user, date, count_type, isSN, amount, direction, note, "
          "currency) VALUES (?, 1, ?, 'Nominał', 1, 1000, 0, '', 'PLN')",
          &report);
  Prepare(conn.Handle(), "INSERT INTO report_details (id_report, data) VALUES (?, ?)", &detail);
  std::mt19937_64 rng(20260305);
  conn.Exec("BEGIN");
  for (int id = 1; id <= kReports; ++id) {
    TCalculating r = SampleReport(rng, kSerialsPerReport);
    r.id = id;
    const std::string json = ReportToJson(r);
    char date[32];
    std::snprintf(date, sizeof date, "2026-%02d-%02d 12:00:00", 1 + id % 12, 1 + id % 28);
    sqlite3_bind_int(report, 1, id);
    sqlite3_bind_text(report, 2, date, -1, SQLITE_TRANSIENT);
    sqlite3_step(report);
    sqlite3_reset(report);
    sqlite3_bind_int(detail, 1, id);
    sqlite3_bind_text(detail, 2, json.data(), static_cast<int>(json.size()), SQLITE_TRANSIENT);
    sqlite3_step(detail);
    sqlite3_reset(detail);
  }
  conn.Exec("COMMIT");
  sqlite3_finalize(report);
  sqlite3_finalize(detail);
  conn.Exec("CREATE INDEX idx_report_details_id_report ON report_details (id_report)");
  conn.Close();
  fs::rename(scratch, file);
  return file;
}

// The same database after the upgrade, with 1,000,000 suspect numbers added.
fs::path IndexedDatabase() {
  const fs::path file = CacheDir() / "serials-indexed.dbs";
  if (fs::exists(file)) {
    // A file kept from an earlier build: brought up to the current structure once per run.
    static const bool upgraded = [&] {
      TSqlConnection conn;
      conn.Open(file);
      TSqlQuery q(conn);
      checkDatabaseStructure(q);
      return true;
    }();
    (void)upgraded;
    return file;
  }
  const fs::path scratch = CacheDir() / "serials-indexed.dbs.building";
  fs::copy_file(OldDatabase(), scratch, fs::copy_options::overwrite_existing);
  TSqlConnection conn;
  conn.Open(scratch);
  conn.Exec("PRAGMA synchronous=OFF");
  {
    TSqlQuery q(conn);
    checkDatabaseStructure(q);
  }
  sqlite3_stmt* add = nullptr;
  Prepare(conn.Handle(),
          "INSERT OR IGNORE INTO suspect_serials (serial_no, currency, denom, note, dt_add) "
          "VALUES (?, 'PLN', '100', '', '2026-01-01 00:00:00')",
          &add);
  std::mt19937_64 rng(777);
  conn.Exec("BEGIN");
  for (int i = 0; i < kSuspects; ++i) {
    const std::string s = SerialAt(rng);
    sqlite3_bind_text(add, 1, s.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(add);
    sqlite3_reset(add);
  }
  conn.Exec("COMMIT");
  sqlite3_finalize(add);
  conn.Close();
  fs::rename(scratch, file);
  return file;
}

// Upgrading a copy of the old database: the step that creates and fills report_serials. Runs
// once: the figure is one whole upgrade.
void BM_UpgradeMillionReports(benchmark::State& state) {
  const fs::path copy = CacheDir() / "serials-upgrade.dbs";
  for (auto _ : state) {
    state.PauseTiming();
    fs::copy_file(OldDatabase(), copy, fs::copy_options::overwrite_existing);
    TSqlConnection conn;
    conn.Open(copy);
    ApplyDurableSettings(conn);
    TSqlQuery q(conn);
    int64_t batches = 0;
    state.ResumeTiming();
    checkDatabaseStructure(q, [&](int64_t, int64_t) { ++batches; });
    state.PauseTiming();
    q.Open("SELECT COUNT(*) FROM report_serials");
    state.counters["indexed"] = static_cast<double>(q.AsInteger(0));
    state.counters["batches"] = static_cast<double>(batches);
    q.Close();
    conn.Close();
    fs::remove(copy);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UpgradeMillionReports)->Iterations(1)->Unit(benchmark::kSecond);

// A number stored somewhere in the middle of the history, read back from the index.
std::string KnownSerial(TSqlConnection& conn) {
  TSqlQuery q(conn);
  q.Open("SELECT serial_no FROM report_serials WHERE id_report = 500000 AND position = 3");
  return q.AsString(0);
}

void BM_SearchExact(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(IndexedDatabase());
  TSerialSearch search;
  search.pattern = KnownSerial(conn);
  size_t hits = 0;
  for (auto _ : state) hits = SearchSerials(conn, search).hits.size();
  state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_SearchExact)->Unit(benchmark::kMillisecond);

// Prefixes of 6, 5 and 4 characters: about 1, 15 and 150 hits among 10,000,000 numbers.
void BM_SearchPrefix(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(IndexedDatabase());
  TSerialSearch search;
  search.pattern = KnownSerial(conn).substr(0, static_cast<size_t>(state.range(0))) + "*";
  size_t hits = 0;
  for (auto _ : state) hits = SearchSerials(conn, search).hits.size();
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(search.pattern);
}
BENCHMARK(BM_SearchPrefix)->Arg(6)->Arg(5)->Arg(4)->Unit(benchmark::kMillisecond);

// A pattern the index cannot narrow: every number is read.
void BM_SearchLeadingWildcard(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(IndexedDatabase());
  TSerialSearch search;
  search.pattern = "*" + KnownSerial(conn).substr(2);
  for (auto _ : state) benchmark::DoNotOptimize(SearchSerials(conn, search));
}
BENCHMARK(BM_SearchLeadingWildcard)->Iterations(3)->Unit(benchmark::kMillisecond);

// A 200-number report checked against the 1,000,000 suspect numbers (two of them are listed).
void BM_CheckReportAgainstSuspects(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(IndexedDatabase());
  TSuspectList list(conn);
  std::mt19937_64 rng(42);
  TCalculating report = SampleReport(rng, 200);
  std::mt19937_64 suspects(777);
  report.serialNo[10].serialNo = SerialAt(suspects);
  report.serialNo[150].serialNo = SerialAt(suspects);
  // Read into memory once, as at the program's start; the check itself touches no database.
  const auto loadStart = std::chrono::steady_clock::now();
  list.Load();
  state.counters["load_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - loadStart)
          .count();
  size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (bool m : list.Match(report.serialNo)) found += m;
  }
  state.counters["suspects"] = static_cast<double>(list.Count());
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CheckReportAgainstSuspects)->Unit(benchmark::kMicrosecond);

fs::path FreshDatabase(const std::string& name) {
  const fs::path file = CacheDir() / name;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  TSqlConnection conn;
  test::OpenNewDatabase(conn, file);
  test::AddUserRow(conn, 1, "Jan", "Kos");
  return file;
}

// A search while 1,000 reports of 200 numbers each wait for the next start to index them: their
// documents are read through (most passed over by a plain text match). Exact, then prefix.
void BM_SearchUnindexedReports(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(FreshDatabase("search-unindexed.dbs"));
  conn.Exec("PRAGMA synchronous=OFF");
  TSqlQuery q(conn);
  TReportStore store(q);
  std::mt19937_64 rng(5);
  std::string wanted;
  for (int i = 0; i < 1000; ++i) {
    TCalculating r = SampleReport(rng, 200);
    if (i == 500) wanted = r.serialNo[7].serialNo;
    store.StoreReport(&r, nullptr, 1, "bench");
  }
  TSerialSearch search;
  search.pattern = state.range(0) == 0 ? wanted : wanted.substr(0, 5) + "*";
  size_t hits = 0;
  for (auto _ : state) hits = SearchSerials(conn, search).hits.size();
  state.counters["hits"] = static_cast<double>(hits);
  state.SetLabel(search.pattern);
}
BENCHMARK(BM_SearchUnindexedReports)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Storing a report the way it was stored before the index existed: the same statements through
// the same query object, in one durable transaction.
void StoreWithoutIndex(TSqlQuery& q, TCalculating& r) {
  q.ExecSQL(TDaoSqlite::beginTransaction());
  q.ExecSQL(
      TDaoSqlite::addNewReport(false),
      {int64_t{1}, std::string("2026-03-05 14:07:10"), r.data.mode, int64_t{1},
       r.data.TotalAmmount().ToDouble(), int64_t{r.direction}, r.note, r.data.currency, nullptr});
  q.Open(TDaoSqlite::lastInsertRowId());
  r.id = static_cast<int32_t>(q.AsInteger(0));
  q.Close();
  q.ExecSQL(TDaoSqlite::addNewReportDetail(), {int64_t{r.id}, ReportToJson(r)});
  q.ExecSQL(TDaoSqlite::commitTransaction());
}

// One 200-number report per durable transaction, through the store (with the index and the
// suspect count) and the way it was stored before, alternating so both see the same disk.
void BM_StoreReportWith200Numbers(benchmark::State& state) {
  TSqlConnection withConn, withoutConn;
  withConn.Open(FreshDatabase("store-with-index.dbs"));
  withoutConn.Open(FreshDatabase("store-without-index.dbs"));
  ApplyDurableSettings(withConn);
  ApplyDurableSettings(withoutConn);
  TSqlQuery withQuery(withConn), withoutQuery(withoutConn);
  TReportStore store(withQuery);
  std::mt19937_64 rng(1);
  const TCalculating sample = SampleReport(rng, 200);
  Clock::duration with{}, without{};
  std::chrono::nanoseconds withCpu{}, withoutCpu{};
  for (auto _ : state) {
    TCalculating a = sample, b = sample;
    const auto t0 = Clock::now();
    const auto c0 = ThreadCpuTime();
    store.StoreReport(&a, nullptr, 1, "bench");
    const auto t1 = Clock::now();
    const auto c1 = ThreadCpuTime();
    StoreWithoutIndex(withoutQuery, b);
    without += Clock::now() - t1;
    withoutCpu += ThreadCpuTime() - c1;
    with += t1 - t0;
    withCpu += c1 - c0;
  }
  const double n = static_cast<double>(state.iterations());
  const auto ms = [n](auto d) { return std::chrono::duration<double, std::milli>(d).count() / n; };
  state.counters["with_index_ms"] = ms(with);
  state.counters["without_index_ms"] = ms(without);
  state.counters["extra_pct"] = 100.0 * (ms(with) - ms(without)) / ms(without);
  state.counters["with_index_cpu_ms"] = ms(withCpu);
  state.counters["without_index_cpu_ms"] = ms(withoutCpu);
  state.counters["extra_cpu_pct"] = 100.0 * (ms(withCpu) - ms(withoutCpu)) / ms(withoutCpu);
}
BENCHMARK(BM_StoreReportWith200Numbers)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
}  // namespace vk
