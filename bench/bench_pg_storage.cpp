// Report storage on PostgreSQL: one report per transaction through the store against a bare
// libpq insert of the same two rows (statements prepared once, the document made beforehand),
// on a server this benchmark starts as the tests do. The ratio is store ÷ bare; ratio_serials
// is store ÷ the bare insert that also puts the report's serial numbers into their table, as the
// store must.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/dao_postgres.h"
#include "storage/pg_backend.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/postgres_server.h"
#include "support/report_builders.h"
#include "support/test_database.h"

namespace vk {
namespace {

using Clock = std::chrono::steady_clock;

// seq sets the quantity of each denomination, from 1 to 50, and the note: seq 49 gives 50 pieces
// and seq 50 starts again at 1. The 40 serial numbers, AB1000000 to AB1000039, are the same in
// each report.
TCalculating SampleReport(int seq) {
  TCalculating r;
  r.title.title = "KX-30";
  r.header = {"00123", "0007", "14:07", "2026-03-05"};
  r.data.mode = "Nominał";
  r.data.currency = "PLN";
  for (const char* denom : {"10", "20", "50", "100", "200", "500"})
    r.data.items.push_back(test::DenomItem(denom, std::to_string(seq % 50 + 1), "0", "0"));
  for (int i = 0; i < 40; ++i)
    r.serialNo.push_back({"AB" + std::to_string(1000000 + i), "100", "PLN"});
  r.summary = {"240", "0", "12345"};
  r.note = "uwaga do raportu " + std::to_string(seq);
  return r;
}

// The reports row and its document written with bare libpq calls.
class BareInsert {
 public:
  // Does all the work that Store should not be timed for: connecting, preparing the statements and
  // making the document. The tables must already exist, since the server resolves their names
  // while preparing.
  explicit BareInsert(const TPgTarget& target) {
    const std::string info = "host=" + target.host + " port=" + std::to_string(target.port) +
                             " dbname=" + target.dbname + " user=" + target.user;
    conn_ = PQconnectdb(info.c_str());
    int count = 0;
    Prepare("report", PgNumberedParameters(TDaoPostgres::addNewReport(false), count));
    Prepare("detail", PgNumberedParameters(TDaoPostgres::addNewReportDetail(), count));
    Prepare("serials", PgNumberedParameters(TDaoPostgres::insertReportSerials(), count));
    const TCalculating sample = SampleReport(1);
    nlohmann::json rows = nlohmann::json::array();
    // Each serial number becomes an array in this order, such as ["PLN","100","AB1000000"], and
    // the whole list goes to the server as one JSON parameter.
    for (const TCalculatingSerialNo& n : sample.serialNo)
      rows.push_back({n.currency, n.denom, n.serialNo});
    serials_ = rows.dump();
    json_ = ReportToJson(sample);
    note_ = sample.note;
    amount_ = std::to_string(sample.data.TotalAmmount().ToDouble());
  }
  ~BareInsert() { PQfinish(conn_); }
  // Writes one report in a transaction of its own: the reports row first, because its returned id
  // is a parameter of the statements after it. Each call writes the same prepared document. A
  // failed step does not return early, so each result is cleared and the transaction is ended.
  bool Store(bool withSerials) {
    bool ok = Exec("BEGIN");
    const char* report[] = {"1",  "2026-03-05 14:07:10", "Nominał", "1",    amount_.c_str(),
                            "-1", note_.c_str(),         "PLN",     "bench"};
    PGresult* r = PQexecPrepared(conn_, "report", 9, report, nullptr, nullptr, 0);
    ok = ok && PQresultStatus(r) == PGRES_TUPLES_OK;
    // Copied into a string before PQclear, which frees the memory that PQgetvalue points into.
    const std::string id = ok ? PQgetvalue(r, 0, 0) : "0";
    PQclear(r);
    const char* detail[] = {id.c_str(), json_.c_str()};
    r = PQexecPrepared(conn_, "detail", 2, detail, nullptr, nullptr, 0);
    ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (withSerials) {
      const char* serials[] = {id.c_str(), serials_.c_str()};
      r = PQexecPrepared(conn_, "serials", 2, serials, nullptr, nullptr, 0);
      ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    // COMMIT is sent even after a failure, so the connection is not left inside a transaction. Its
    // own result is not enough: PostgreSQL answers the COMMIT of a failed transaction with a
    // rollback that still counts as a completed command, hence the check of ok.
    return Exec("COMMIT") && ok;
  }
  std::string Error() const { return PQerrorMessage(conn_); }

 private:
  void Prepare(const char* name, const std::string& sql) {
    // With no parameter types given, the server infers them from the statement, so Store can pass
    // all values as text.
    PQclear(PQprepare(conn_, name, sql.c_str(), 0, nullptr));
  }
  bool Exec(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    // PGRES_COMMAND_OK means success without rows, so this suits BEGIN and COMMIT but would report
    // a SELECT as failed.
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }

  PGconn* conn_ = nullptr;
  std::string json_, note_, amount_, serials_;
};

// Store and bare in turns in each iteration, so that both see the same server and disk.
void BM_PgStoreReportVsBareInsert(benchmark::State& state) {
  static test::TPostgresServer server;
  if (!server.Available()) {
    state.SkipWithError("no PostgreSQL server programs");
    return;
  }
  const TPgTarget target = server.CreateDatabase("store");
  TSqlConnection conn;
  test::OpenNewPostgresDatabase(conn, target);
  conn.Exec(
      "INSERT INTO users (id_group, name, surname, password, active) VALUES (1, 'Jan', 'Kos', "
      "'X', 1)");
  TSqlQuery query(conn);
  TReportStore store(query);
  // A second connection to the same database, opened after the tables are made because its
  // constructor prepares statements on them.
  BareInsert bare(target);
  Clock::duration storeTime{}, bareTime{}, serialsTime{};
  int seq = 0;
  for (auto _ : state) {
    // Built before t0, so making the report is not charged to the store.
    TCalculating report = SampleReport(++seq);
    const auto t0 = Clock::now();
    store.StoreReport(&report, nullptr, 1, "bench");
    const auto t1 = Clock::now();
    const bool bareOk = bare.Store(false);
    const auto t2 = Clock::now();
    // The insert with serial numbers runs inside this condition, and only if the plain one
    // succeeded; t2 is therefore both the end of the plain insert and the start of this one.
    if (!bareOk || !bare.Store(true)) {
      state.SkipWithError(bare.Error().c_str());
      return;
    }
    serialsTime += Clock::now() - t2;
    bareTime += t2 - t1;
    storeTime += t1 - t0;
  }
  const double storeSeconds = std::chrono::duration<double>(storeTime).count();
  const double bareSeconds = std::chrono::duration<double>(bareTime).count();
  const double n = static_cast<double>(state.iterations());
  // Seconds become milliseconds per report: 1.5 s over 500 iterations gives 3 ms. The ratios below
  // need no division by n, as it cancels out.
  state.counters["store_ms"] = storeSeconds * 1e3 / n;
  state.counters["bare_ms"] = bareSeconds * 1e3 / n;
  const double serialsSeconds = std::chrono::duration<double>(serialsTime).count();
  state.counters["bare_serials_ms"] = serialsSeconds * 1e3 / n;
  state.counters["ratio"] = storeSeconds / bareSeconds;  // program ÷ floor
  state.counters["ratio_serials"] = storeSeconds / serialsSeconds;
}
// Each iteration commits three reports, so the benchmark's own time covers all three and the
// counters hold the separate figures. The fixed 500 iterations pass through the 50 quantities ten
// times.
BENCHMARK(BM_PgStoreReportVsBareInsert)->Unit(benchmark::kMillisecond)->Iterations(500);

}  // namespace
}  // namespace vk
