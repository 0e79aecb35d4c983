/*
 * Fills a new database through the program's own user, suspect and report classes, then offers two
 * readers that turn tables into numbers and text. The report fields set here follow from the loop
 * index alone, so equal counts give equal input. Users come before reports, which refer to them by
 * number.
 */
#include "support/report_database_seed.h"

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"
#include "support/test_database.h"
#include "users/dm_users.h"

namespace vk::test {

void SeedReportDatabase(const std::filesystem::path& folder, int reports) {
  TSqlConnection conn;
  OpenNewDatabase(conn, folder / kDatabaseFileName);
  TSqlQuery q(conn);
  TdmUsers users(q, [] { return std::string("S-1-22-1-4242"); });
  users.AddNewUser("Jan", "Kowalski", "tajne", "", kGroupAdministrator);
  users.AddNewUser("Ewa", "Nowak", "e", "007", kGroupKasjer);
  TSuspectList suspects(conn);
  suspects.Add({"ZZ0000001", "PLN", "100", "skradziony", "", ""}, 1);
  TReportStore store(q);
  // One transaction around the loop spares a commit for each report.
  conn.Exec("BEGIN");
  for (int i = 1; i <= reports; ++i) {
    TCalculating r;
    r.direction = i % 2;
    r.note = "raport " + std::to_string(i);
    r.data.mode = "Nominał";
    r.data.currency = "PLN";
    // The first text cycles through 1 to 7: report 6 gets "7", report 7 gets "1" again.
    r.data.items = {{{std::to_string(i % 7 + 1), "0", "100"}, "100"}};
    r.header.machineId = "30-004512";
    r.header.time = "12:00:00";
    r.serialNo = {{"AB" + std::to_string(1000000 + i), "100", "PLN"},
                  {"CD" + std::to_string(2000000 + i), "100", "PLN"}};
    store.saveReportToDb(&r, i == 1 ? 1 : kNoUserId);
    // With ten reports, numbers 3, 6 and 9 get a history.
    if (i % 3 == 0) {
      const std::vector<std::string> changes = {"Zmiana kierunku",
                                                "Uwagi: raport " + std::to_string(i)};
      store.saveReportChanges(r.id, &changes, 2);
    }
  }
  conn.Exec("COMMIT");
}

// A table name cannot be bound as a parameter, so it is joined into the statement.
int64_t CountRows(TSqlConnection& connection, const std::string& table) {
  TSqlQuery q(connection);
  q.Open("SELECT COUNT(*) FROM " + table);
  const int64_t n = q.AsInteger(0);
  q.Close();
  return n;
}

std::vector<std::string> ColumnTexts(TSqlConnection& connection, const std::string& sql) {
  std::vector<std::string> out;
  TSqlQuery q(connection);
  q.Open(sql);
  for (; !q.Eof(); q.Next()) {
    std::string row;
    // Columns are joined by "|" without escaping: three columns give "a|b|c".
    for (int c = 0; c < q.FieldCount(); ++c) row += (c ? "|" : "") + q.AsString(c);
    out.push_back(std::move(row));
  }
  q.Close();
  return out;
}

}  // namespace vk::test
