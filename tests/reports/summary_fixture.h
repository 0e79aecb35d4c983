// A real report database in a folder, filled through the storage code, for the summary tests
// and the summary benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "model/calculating.h"
#include "reports/summary_query.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/test_database.h"

// The text of a report that cannot be opened names the system only where it is Windows.
#ifdef _WIN32
#define VK_SYSTEM_WORD "System Windows"
#else
#define VK_SYSTEM_WORD "System"
#endif

namespace vk::test {

class TSummaryDatabase {
 public:
  explicit TSummaryDatabase(const std::filesystem::path& folder) {
    OpenNewDatabase(conn_, folder / kDatabaseFileName);
    store_.SetClock([this] { return date_; });
  }

  TSqlConnection& Connection() { return conn_; }
  // The computer name written into the reports stored from now on.
  void SetWorkstation(std::string name) { store_.SetWorkstation(std::move(name)); }
  TSqlQuery& Query() { return query_; }

  int32_t AddUser(const std::string& name, const std::string& surname, bool active = true) {
    query_.ExecSQL(
        "insert into users (id_group, name, surname, password, active) values (3, :name, "
        ":surname, 'H', :active)",
        {name, surname, int64_t{active ? 1 : 0}});
    return static_cast<int32_t>(conn_.LastInsertRowId());
  }

  // Stores the report as the program does, by the given user at the given local time
  // ("yyyy-mm-dd hh:nn:ss"); returns its id.
  int32_t Store(TCalculating report, int32_t userId, const std::string& date) {
    date_ = date;
    store_.StoreReport(&report, nullptr, userId, "test");
    return report.id;
  }
  // The same without a transaction of its own, for many reports inside one transaction.
  int32_t StoreInOpenTransaction(TCalculating& report, int32_t userId, const std::string& date) {
    date_ = date;
    store_.saveReportToDb(&report, userId);
    return report.id;
  }

  // A row whose document was written by something else than the storage code.
  int32_t StoreDocument(int32_t userId, const std::string& date, int32_t direction,
                        const std::string& currency, const std::string& document) {
    query_.ExecSQL(
        "insert into reports (id_user, date, count_type, isSN, amount, direction, note, "
        "currency) values (:id_user, :dt, 'Nominał', 0, 0, :direction, '', :currency)",
        {int64_t{userId}, date, int64_t{direction}, currency});
    const auto id = static_cast<int32_t>(conn_.LastInsertRowId());
    query_.ExecSQL("insert into report_details (id_report, data) values (:id, :data)",
                   {int64_t{id}, document});
    return id;
  }

 private:
  TSqlConnection conn_;
  TSqlQuery query_{conn_};
  TReportStore store_{query_};
  std::string date_;
};

// count reports stored on 2026-03-05 (every 20 seconds from 06:00) by the given users in turn,
// of every kind a summary meets: notes of both directions and several currencies, vouchers,
// names and currencies that need escaping, and documents not written by the storage code
// (escapes, a repeated member, numbers as numbers, one that cannot be read at all).
inline void FillVariedReports(TSummaryDatabase& db, int count, const std::vector<int32_t>& users) {
  static const char* const kCurrencies[] = {"PLN", "EUR", "P&L<N>", "zł"};
  static const char* const kDocuments[] = {
      R"({"direction":1,"data":{"mode":"Nominał","currency":"P\u004cN","items":[)"
      R"({"denom":"100","fit":"2"},{"denom":"20","fit":"7"}]}})",
      R"({"data":{"currency":"EUR"},"direction":0,"data":{"mode":"x","currency":"USD","items":[)"
      R"({"denom":500,"fit":3},{"denom":"50","fit":"1"},{"denom":"50","fit":"-1"}]}})",
      R"({"direction":"0","data":{"mode":"sodexo","currency":"SODEXO","items":[)"
      R"({"denom":"BON","fit":"9","amount":"17.505"}]},"note":"\"\n"})",
      R"({"direction":1,"data":{"currency":"PLN","items":[{"denom":"10","fit":"1"}]}} trailing)",
      R"({"direction":"wypłata","data":{"currency":"PLN","items":[{"denom":"200","fit":"1"}]}})",
  };
  db.Connection().Exec("BEGIN TRANSACTION");
  for (int n = 0; n < count; ++n) {
    const int seconds = 6 * 3600 + 20 * n;
    char date[32];
    std::snprintf(date, sizeof date, "2026-03-05 %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    const int32_t user = users[static_cast<size_t>(n) % users.size()];
    if (n % 37 == 5) {
      db.StoreDocument(user, date, n % 2, "PLN", kDocuments[(n / 37) % 5]);
      continue;
    }
    TCalculating r;
    if (n % 11 == 3) {
      r = VoucherReport(n % 2, n % 2 ? "Pluxee" : "Sodexo", std::to_string(n) + ".25");
    } else {
      const std::string fit = std::to_string(n % 13);
      r = BanknoteReport(n % 3 == 0 ? 1 : 0, kCurrencies[n % 4],
                         {{"10", fit.c_str()}, {"200", "1"}, {"500", n % 5 ? "0" : "2"}});
    }
    db.StoreInOpenTransaction(r, user, date);
  }
  db.Connection().Exec("COMMIT TRANSACTION");
}

inline std::chrono::year_month_day Day(int y, unsigned m, unsigned d) {
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m},
                                     std::chrono::day{d}};
}

// A summary of the reports of 2026-03-05 (the day FillVariedReports stores on) in the directions
// chosen.
inline TSummaryChoices OneDayChoices(bool cashIn, bool cashOut) {
  TSummaryChoices c;
  c.cashIn = cashIn;
  c.cashOut = cashOut;
  c.dateFrom = Day(2026, 3, 5);
  c.dateTo = Day(2026, 3, 5);
  return c;
}

}  // namespace vk::test
