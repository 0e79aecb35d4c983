// The start after 500,000 reports with 10 numbers each were stored since the last one: their
// documents are read and their numbers indexed before the login window comes. Besides the whole
// time it gives how often the progress window is fed: the wait before its first call, the longest
// gap between two calls and the wait after the last one (the window is painted only at those
// calls), against reading the same documents bare.
//
// The database (about 0.5 GB) is built in the temporary folder and removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kReports = 500000;
constexpr int kSerialsPerReport = 10;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

class StartDatabase {
 public:
  StartDatabase() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-start-index-XXXXXX").string();
    folder_ = mkdtemp(tmpl.data());
    template_ = folder_ / "template.dbs";
    TSqlConnection conn;
    test::OpenNewDatabase(conn, template_);
    test::AddUserRow(conn, 1, "Jan", "Kos");
    conn.Exec("PRAGMA synchronous=OFF");
    sqlite3* db = conn.Handle();
    sqlite3_stmt* report = nullptr;
    sqlite3_stmt* detail = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO reports (id, id_user, date, count_type, isSN, amount, "
                       "direction, note, currency) VALUES (?, 1, '2026-03-05 12:00:00', "
                       "'Nominał', 1, 1000, 0, '', 'PLN')",
                       -1, &report, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO report_details (id_report, data) VALUES (?, ?)", -1,
                       &detail, nullptr);
    conn.Exec("BEGIN");
    for (int id = 1; id <= kReports; ++id) {
      TCalculating r;
      r.id = id;
      r.title.title = "KX-30";
      r.data.mode = "Nominał";
      r.data.currency = "PLN";
      r.data.items = {test::DenomItem("100", std::to_string(kSerialsPerReport), "0", "0")};
      for (int p = 0; p < kSerialsPerReport; ++p) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "AB%07d", (id * kSerialsPerReport + p) % 10000000);
        r.serialNo.push_back({serial, "100", "PLN"});
      }
      const std::string json = ReportToJson(r);
      sqlite3_bind_int(report, 1, id);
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
  }
  ~StartDatabase() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  // A fresh copy in which every document is still to be indexed.
  fs::path Copy() const {
    const fs::path copy = folder_ / "start.dbs";
    fs::copy_file(template_, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

 private:
  fs::path folder_;
  fs::path template_;
};

StartDatabase& Db() {
  static StartDatabase db;
  return db;
}

void BM_IndexNewDocumentsAtStart(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path file = Db().Copy();
    TSqlConnection conn;
    conn.Open(file);
    TSqlQuery q(conn);
    int64_t calls = 0;
    Clock::duration longestGap{};
    Clock::duration firstCall{};
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    state.ResumeTiming();
    checkDatabaseStructure(q, [&](int64_t, int64_t) {
      const Clock::time_point now = Clock::now();
      if (calls++ == 0) {
        firstCall = now - start;
      } else {
        longestGap = std::max(longestGap, now - last);
      }
      last = now;
    });
    state.PauseTiming();
    state.counters["progress_calls"] = static_cast<double>(calls);
    state.counters["first_call_ms"] = Ms(firstCall);
    state.counters["longest_gap_ms"] = Ms(longestGap);
    state.counters["after_last_ms"] = Ms(Clock::now() - last);
    q.Open("SELECT COUNT(*) FROM report_serials");
    state.counters["indexed"] = static_cast<double>(q.AsInteger(0));
    q.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_IndexNewDocumentsAtStart)->Iterations(2)->Unit(benchmark::kMillisecond);

// The documents read and parsed alone, as the indexing reads them.
void BM_ReadDocumentsAlone(benchmark::State& state) {
  TSqlConnection conn;
  conn.Open(Db().Copy());
  TSqlQuery q(conn);
  size_t serials = 0;
  for (auto _ : state) {
    serials = 0;
    for (q.Open("SELECT id_report, data FROM report_details"); !q.Eof(); q.Next())
      serials += ReportFromJson(q.AsString(1))->serialNo.size();
    q.Close();
  }
  state.counters["serials"] = static_cast<double>(serials);
}
BENCHMARK(BM_ReadDocumentsAlone)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
