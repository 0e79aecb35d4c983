// Report storage: storing one report per transaction against a bare SQLite insert of the same
// rows under the same journal settings, and the reads of a database holding 100,000 reports.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "model/calculating.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// A scratch folder for the run, removed at exit.
class BenchDir {
 public:
  BenchDir() {
    // mkdtemp writes the folder's final name over the X's in this buffer, so the text has to be a
    // modifiable string and not a constant.
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
  }
  ~BenchDir() {
    std::error_code ec;
    // The overload with an error code reports a failure without throwing, which matters in a
    // destructor that runs at exit.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Created at the first call, so the folder exists before any path below is built from it.
BenchDir& Dir() {
  static BenchDir dir;
  return dir;
}

// seq changes just the item counts and the note; the header, the time and the 40 serial numbers,
// AB1000000 to AB1000039, are the same in each report.
TCalculating SampleReport(int seq) {
  TCalculating r;
  r.title.title = "KX-30";
  r.header = {"00123", "0007", "14:07", "2026-03-05"};
  r.data.mode = "Nominal";
  r.data.currency = "PLN";
  for (const char* denom : {"10", "20", "50", "100", "200", "500"}) {
    // The count runs from 1 to 50 and is never zero: seq 0 gives 1, seq 49 gives 50 and seq 50
    // gives 1 again.
    r.data.items.push_back(test::DenomItem(denom, std::to_string(seq % 50 + 1), "0", "0"));
  }
  for (int i = 0; i < 40; ++i)
    r.serialNo.push_back({"AB" + std::to_string(1000000 + i), "100", "PLN"});
  r.summary = {"240", "0", "12345"};
  r.note = "uwaga do raportu " + std::to_string(seq);
  r.time = "2026-03-05T14:07:09.120Z";
  return r;
}

enum JournalChoice { kRollbackJournal = 0, kWal = 1 };

void ApplyJournal(TSqlConnection& conn, int choice) {
  ApplyDurableSettings(conn);  // rollback journal, synchronous FULL
  if (choice == kWal) {
    conn.Exec("PRAGMA journal_mode=WAL");
    conn.Exec("PRAGMA synchronous=FULL");
  }
}

fs::path FreshDatabase(const std::string& name) {
  const fs::path file = Dir().path() / name;
  // The side files go too: SQLite would take a -journal or -wal left from an earlier database as
  // belonging to the new file of the same name. A file that does not exist is no error here.
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(file.string() + suffix);
  TSqlConnection conn;
  test::OpenNewDatabase(conn, file);
  test::AddUserRow(conn, 1, "Jan", "Kos");
  return file;
}

// The same two rows written with bare SQLite calls: statements prepared once and reused, the
// document text made beforehand.
class BareInsert {
 public:
  // The connection must be open, hold the tables already and outlive this object, whose statements
  // belong to it.
  explicit BareInsert(TSqlConnection& conn) : db_(conn.Handle()) {
    const std::string reportSql = TDaoSqlite::addNewReport(false);
    const std::string detailSql = TDaoSqlite::addNewReportDetail();
    sqlite3_prepare_v2(db_, reportSql.c_str(), -1, &report_, nullptr);
    sqlite3_prepare_v2(db_, detailSql.c_str(), -1, &detail_, nullptr);
    TCalculating sample = SampleReport(1);
    sample.data.mode = "Nominał";
    json_ = ReportToJson(sample);
    note_ = sample.note;
    amount_ = sample.data.TotalAmmount().ToDouble();
  }
  ~BareInsert() {
    sqlite3_finalize(report_);
    sqlite3_finalize(detail_);
  }
  bool Store() {
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    // Values are bound by position, so these eight must follow the parameter order of the text
    // from addNewReport.
    sqlite3_bind_int(report_, 1, 1);
    sqlite3_bind_text(report_, 2, "2026-03-05 14:07:10", -1, SQLITE_STATIC);
    sqlite3_bind_text(report_, 3, "Nominał", -1, SQLITE_STATIC);
    sqlite3_bind_int(report_, 4, 1);
    sqlite3_bind_double(report_, 5, amount_);
    sqlite3_bind_int(report_, 6, -1);
    // SQLITE_STATIC makes SQLite keep the pointer without copying. note_ and json_ stay unchanged
    // for the object's life, and the destructor finalizes the statements before the members go.
    sqlite3_bind_text(report_, 7, note_.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(report_, 8, "PLN", -1, SQLITE_STATIC);
    sqlite3_step(report_);
    sqlite3_reset(report_);
    // Read before the detail row is inserted, because that insert can replace the connection's
    // last row id.
    sqlite3_bind_int64(detail_, 1, sqlite3_last_insert_rowid(db_));
    sqlite3_bind_text(detail_, 2, json_.data(), static_cast<int>(json_.size()), SQLITE_STATIC);
    sqlite3_step(detail_);
    sqlite3_reset(detail_);
    return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  // SQLite keeps the message of the latest call on the connection, so read it right after a failed
  // Store.
  const char* Error() const { return sqlite3_errmsg(db_); }

 private:
  sqlite3* db_;
  sqlite3_stmt* report_ = nullptr;
  sqlite3_stmt* detail_ = nullptr;
  std::string json_;
  std::string note_;
  double amount_ = 0;
};

// One report per transaction through the store (insert, row id, document, commit) against the
// bare insert, alternating store and bare in each iteration so that both see the same disk.
void BM_StoreReportVsBareInsert(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int journal = static_cast<int>(state.range(0));
  // The library may call this function several times while it looks for an iteration count; each
  // call starts with two new files, so neither side inherits rows.
  const fs::path storeFile = FreshDatabase("store.dbs");
  const fs::path bareFile = FreshDatabase("bare.dbs");
  TSqlConnection storeConn;
  prepareConnection(storeConn, storeFile);
  openDatabase(storeConn);
  ApplyJournal(storeConn, journal);
  TSqlConnection bareConn;
  prepareConnection(bareConn, bareFile);
  openDatabase(bareConn);
  ApplyJournal(bareConn, journal);

  TSqlQuery query(storeConn);
  TReportStore store(query);
  BareInsert bare(bareConn);
  const TCalculating sample = SampleReport(1);
  Clock::duration storeTime{}, bareTime{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // StoreReport takes a pointer to a modifiable report, so each iteration hands it a new copy.
    // The copy is made after t0 and counts as store time.
    TCalculating r = sample;
    store.StoreReport(&r, nullptr, 1, "bench");
    const auto t1 = Clock::now();
    if (!bare.Store()) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(bare.Error());
      break;
    }
    bareTime += Clock::now() - t1;
    storeTime += t1 - t0;
  }
  const double storeSeconds = std::chrono::duration<double>(storeTime).count();
  const double bareSeconds = std::chrono::duration<double>(bareTime).count();
  const double n = static_cast<double>(state.iterations());
  // The library's own time covers both sides together, so the separate sums are reported here.
  // With 300 iterations, 3 s in the store and 1.5 s bare give 100 per second, 200 per second and a
  // ratio of 2.
  state.counters["store_per_s"] = n / storeSeconds;
  state.counters["bare_per_s"] = n / bareSeconds;
  state.counters["ratio"] = storeSeconds / bareSeconds;  // program ÷ floor
  state.SetLabel(journal == kWal ? "WAL, synchronous FULL" : "rollback journal, synchronous FULL");
}
BENCHMARK(BM_StoreReportVsBareInsert)
    ->Arg(kRollbackJournal)
    ->Arg(kWal)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

constexpr int kStoredReports = 100000;

// A database of 100,000 reports, built once (fast, undurable: it is only read afterwards). The
// second file is the same without the lookup indexes, to show what they are for.
const fs::path& BigDatabase(bool withIndexes) {
  static const fs::path indexed = [] {
    const fs::path file = FreshDatabase("big.dbs");
    TSqlConnection conn;
    conn.Open(file);
    conn.Exec("PRAGMA synchronous=OFF");
    TSqlQuery query(conn);
    TReportStore store(query);
    // One transaction around all the inserts; otherwise each statement would commit by itself and
    // the build would take far longer.
    conn.Exec("BEGIN");
    for (int i = 0; i < kStoredReports; ++i) {
      TCalculating r = SampleReport(i);
      // Every tenth report, 10,000 in all, is stored with kNoUserId, the others with the user 1
      // that FreshDatabase added.
      store.saveReportToDb(&r, i % 10 == 0 ? kNoUserId : 1);
    }
    conn.Exec("COMMIT");
    return file;
  }();
  // Must stay below indexed, whose finished file it copies. Both files are built at the first
  // call, whichever one is asked for.
  static const fs::path plain = [] {
    const fs::path file = Dir().path() / "big-noindex.dbs";
    fs::copy_file(indexed, file, fs::copy_options::overwrite_existing);
    TSqlConnection conn;
    conn.Open(file);
    for (const char* name : {"idx_report_details_id_report", "idx_report_changes_id_report",
                             "idx_report_change_items_id_report_change"})
      conn.Exec(std::string("DROP INDEX ") + name);
    return file;
  }();
  return withIndexes ? indexed : plain;
}

void BM_ReportAsObject(benchmark::State& state) {
  TSqlConnection conn;
  prepareConnection(conn, BigDatabase(state.range(0) != 0));
  openDatabase(conn);
  TSqlQuery query(conn);
  // The fixed seed makes the indexed and the plain run ask for the same sequence of reports.
  std::mt19937 rng(7);
  // Both bounds are included; the ids 1 to 100,000 rely on the new database numbering its rows
  // from 1 without gaps.
  std::uniform_int_distribution<int32_t> id(1, kStoredReports);
  for (auto _ : state) {
    auto r = TDBAdapter::ReportAsObject(query, id(rng));
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel(state.range(0) ? "100k reports, indexed" : "100k reports, no index");
}
BENCHMARK(BM_ReportAsObject)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ReportListFirst100(benchmark::State& state) {
  TSqlConnection conn;
  prepareConnection(conn, BigDatabase(state.range(0) != 0));
  openDatabase(conn);
  const std::string sql = TDaoSqlite::reportListQuery();
  for (auto _ : state) {
    TSqlQuery q(conn);
    int rows = 0;
    // Next runs once more after the 100th row before the limit ends the loop, so the time includes
    // fetching row 101.
    for (q.Open(sql); !q.Eof() && rows < 100; q.Next()) {
      for (int c = 0; c < q.FieldCount(); ++c) benchmark::DoNotOptimize(q.AsString(c));
      ++rows;
    }
    if (rows != 100) state.SkipWithError("fewer than 100 rows");
  }
  state.SetLabel(state.range(0) ? "100k reports, indexed" : "100k reports, no index");
}
BENCHMARK(BM_ReportListFirst100)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
