// A real report database in a folder, filled through the storage code, for the summary tests
// and the summary benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/test_database.h"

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

inline std::chrono::year_month_day Day(int y, unsigned m, unsigned d) {
  return std::chrono::year_month_day{std::chrono::year{y}, std::chrono::month{m},
                                     std::chrono::day{d}};
}

}  // namespace vk::test
