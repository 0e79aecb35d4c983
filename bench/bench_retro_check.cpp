// The check of the stored reports after a suspect-list import, at a busy desk's history:
// 600,000 stored reports with 10 indexed numbers each, 2,000 reports stored since the last start
// (their documents not indexed yet) and a list of 10,000 numbers, 100 of them in the reports.
// Measured against the same lookups as one statement without progress, the least the check can
// cost; the figure is what the batches that carry the progress add.
//
// The database is built once and kept in the build folder (bench-cache/); delete it to build it
// again.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "storage/suspect_retro_check.h"
#include "support/report_builders.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

constexpr int kReports = 600000;
constexpr int kSerialsPerReport = 10;
constexpr int kUnindexedReports = 2000;
constexpr int kListed = 10000;
constexpr int kListedFound = 100;

std::string Serial(int report, int position) {
  char text[16];
  std::snprintf(text, sizeof text, "AB%07d", report * kSerialsPerReport + position);
  return text;
}

void Prepare(sqlite3* db, const char* sql, sqlite3_stmt** stmt) {
  if (sqlite3_prepare_v2(db, sql, -1, stmt, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(db));
}

// Reports and their indexed numbers with bare inserts (the documents stay empty: the index is
// what the check reads), then reports stored the program's way, whose numbers wait for the next
// start, and the list.
void Fill(TSqlConnection& conn) {
  test::AddUserRow(conn, 1, "Jan", "Kos");
  conn.Exec("PRAGMA synchronous=OFF");
  sqlite3* db = conn.Handle();
  sqlite3_stmt* report = nullptr;
  sqlite3_stmt* serial = nullptr;
  Prepare(db,
          "INSERT INTO reports (id, id_user, date, count_type, isSN, amount, direction, note, "
          "currency) VALUES (?, 1, '2026-03-05 12:00:00', 'Nominał', 1, 1000, 0, '', 'PLN')",
          &report);
  Prepare(db,
          "INSERT INTO report_serials (id_report, currency, denom, serial_no, position) VALUES "
          "(?, 'PLN', '100', ?, ?)",
          &serial);
  conn.Exec("BEGIN");
  for (int id = 1; id <= kReports; ++id) {
    sqlite3_bind_int(report, 1, id);
    sqlite3_step(report);
    sqlite3_reset(report);
    for (int p = 0; p < kSerialsPerReport; ++p) {
      const std::string s = Serial(id, p);
      sqlite3_bind_int(serial, 1, id);
      sqlite3_bind_text(serial, 2, s.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(serial, 3, p);
      sqlite3_step(serial);
      sqlite3_reset(serial);
    }
  }
  conn.Exec("INSERT OR REPLACE INTO report_serials_mark (id, id_report) VALUES (1, " +
            std::to_string(kReports) + ")");
  conn.Exec("COMMIT");
  sqlite3_finalize(report);
  sqlite3_finalize(serial);

  TSqlQuery q(conn);
  TReportStore store(q);
  for (int i = 0; i < kUnindexedReports; ++i) {
    TCalculating r;
    r.data.mode = "Mix";
    r.data.currency = "PLN";
    r.data.items = {test::DenomItem("100", std::to_string(kSerialsPerReport), "0")};
    for (int p = 0; p < kSerialsPerReport; ++p)
      r.serialNo.push_back({"CD" + Serial(i, p).substr(2), "100", "PLN"});
    store.StoreReport(&r, nullptr, 1, "bench");
  }

  sqlite3_stmt* listed = nullptr;
  Prepare(db,
          "INSERT INTO suspect_serials (serial_no, currency, denom, note, dt_add) VALUES (?, "
          "'PLN', '100', '', '2026-01-01 00:00:00')",
          &listed);
  std::mt19937 rng(7);
  conn.Exec("BEGIN");
  for (int i = 0; i < kListed; ++i) {
    // Spread over the history and the waiting reports; the rest printed on no stored note.
    std::string s;
    if (i < kListedFound / 2) {
      s = Serial(1 + static_cast<int>(rng() % kReports), static_cast<int>(rng() % 10));
    } else if (i < kListedFound) {
      s = "CD" + Serial(static_cast<int>(rng() % kUnindexedReports), 3).substr(2);
    } else {
      s = "ZZ" + std::to_string(1000000 + i);
    }
    sqlite3_bind_text(listed, 1, s.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(listed);
    sqlite3_reset(listed);
  }
  conn.Exec("COMMIT");
  sqlite3_finalize(listed);
}

fs::path Database() {
  const fs::path dir = VK_BENCH_CACHE_DIR;
  fs::create_directories(dir);
  const fs::path file = dir / "retro-check-600k.dbs";
  if (fs::exists(file)) return file;
  const fs::path scratch = dir / "retro-check-600k.dbs.building";
  fs::remove(scratch);
  {
    TSqlConnection conn;
    test::OpenNewDatabase(conn, scratch);
    Fill(conn);
  }
  fs::rename(scratch, file);
  return file;
}

void BM_RetroCheck(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(Database());
  size_t found = 0;
  int64_t reports = 0;
  for (auto _ : state) {
    reports = 0;
    found = CheckStoredReports(conn, [&](int64_t, int64_t) { ++reports; }).size();
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["progress_calls"] = static_cast<double>(reports);
}
BENCHMARK(BM_RetroCheck)->Unit(benchmark::kMillisecond);

// The indexed lookups as one statement, without batches or progress.
void BM_RetroLookupsAlone(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(Database());
  TSqlQuery q(conn);
  int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (const char* table : {"report_serials", "report_serials_recent"}) {
      for (q.Open(std::string("SELECT x.id_report FROM suspect_serials s CROSS JOIN ") + table +
                  " x WHERE x.serial_no = s.serial_no");
           !q.Eof(); q.Next())
        ++rows;
      q.Close();
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_RetroLookupsAlone)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
