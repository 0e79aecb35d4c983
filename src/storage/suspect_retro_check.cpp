#include "storage/suspect_retro_check.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "model/calculating.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/serial_index.h"

namespace vk {

namespace {

// From the list to the index (CROSS JOIN keeps SQLite to that order): the index is searched
// once for each listed number. The numbers stored since the last merge wait in their own table.
std::string MatchQuery(const char* serialTable) {
  return std::string("SELECT r.id, r.date, CASE WHEN r.id_user IS NULL THEN '") +
         kBackgroundOperator +
         "' ELSE u.name || ' ' || u.surname END, r.workstation, x.serial_no, x.currency, "
         "x.denom FROM suspect_serials s CROSS JOIN " +
         serialTable +
         " x JOIN reports r ON r.id = x.id_report LEFT JOIN users u ON u.id = r.id_user WHERE "
         "x.serial_no = s.serial_no";
}

// The report's own columns of a finding.
std::string ReportQuery() {
  return std::string("SELECT r.id, r.date, CASE WHEN r.id_user IS NULL THEN '") +
         kBackgroundOperator +
         "' ELSE u.name || ' ' || u.surname END, r.workstation FROM reports r LEFT JOIN users u "
         "ON u.id = r.id_user WHERE r.id = :id_report";
}

// The documents stored since the last start are not in the index yet (searches read them as
// they are): their numbers are compared with the list here.
void AddUnindexedMatches(TSqlConnection& connection, std::vector<TStoredSuspect>& found) {
  TSqlQuery q(connection);
  std::unordered_set<std::string> listed;
  for (q.Open("SELECT serial_no FROM suspect_serials"); !q.Eof(); q.Next())
    listed.insert(q.AsString(0));
  q.Close();
  if (listed.empty()) return;
  std::vector<TStoredSuspect> unindexed;
  ForEachUnindexedReport(connection, [&](int64_t reportId, const auto& serials) {
    for (const TCalculatingSerialNo& s : serials) {
      std::string number = NormalizedSerial(s.serialNo);
      if (!listed.count(number)) continue;
      TStoredSuspect hit;
      hit.reportId = static_cast<int32_t>(reportId);
      hit.serialNo = std::move(number);
      hit.currency = s.currency;
      hit.denom = s.denom;
      unindexed.push_back(std::move(hit));
    }
  });
  for (TStoredSuspect& hit : unindexed) {
    q.Open(ReportQuery(), {int64_t{hit.reportId}});
    if (!q.Eof()) {
      hit.date = q.AsString(1);
      hit.operatorName = q.AsString(2);
      hit.workstation = q.AsString(3);
    }
    q.Close();
    found.push_back(std::move(hit));
  }
}

std::vector<TStoredSuspect> ReadMatches(TSqlConnection& connection) {
  std::vector<TStoredSuspect> found;
  TSqlQuery q(connection);
  for (const char* table : {"report_serials", "report_serials_recent"}) {
    for (q.Open(MatchQuery(table)); !q.Eof(); q.Next()) {
      found.push_back({static_cast<int32_t>(q.AsInteger(0)), q.AsString(1), q.AsString(2),
                       q.AsString(3), q.AsString(4), q.AsString(5), q.AsString(6)});
    }
    q.Close();
  }
  AddUnindexedMatches(connection, found);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.reportId != b.reportId ? a.reportId > b.reportId : a.serialNo < b.serialNo;
  });
  return found;
}

void UpdateCounts(TSqlConnection& connection, const std::vector<TStoredSuspect>& found) {
  std::map<int32_t, int64_t> counts;
  for (const TStoredSuspect& s : found) ++counts[s.reportId];
  if (counts.empty()) return;
  TSqlQuery q(connection);
  connection.Exec(TDaoSqlite::beginTransaction());
  try {
    for (const auto& [reportId, count] : counts)
      q.ExecSQL(TDao(q).updateReportSuspectCount(), {count, int64_t{reportId}});
    connection.Exec(TDaoSqlite::commitTransaction());
  } catch (...) {
    q.Close();
    if (connection.InTransaction()) connection.Exec(TDaoSqlite::rollbackTransaction());
    throw;
  }
}

}  // namespace

std::vector<TStoredSuspect> CheckStoredReports(TSqlConnection& connection) {
  std::vector<TStoredSuspect> found = ReadMatches(connection);
  UpdateCounts(connection, found);
  return found;
}

}  // namespace vk
