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

// Listed numbers looked up between two progress calls.
constexpr int64_t kListBatch = 2000;
// Documents not indexed yet read between two progress calls.
constexpr int64_t kDocumentBatch = 500;

// The work of one check, for its progress.
struct TWork {
  int64_t firstListed = 0;  // the listed numbers' ids run from here
  int64_t listedSpan = 0;   // over this many ids
  int64_t documents = 0;    // not indexed yet
  int64_t done = 0;
  const TRetroCheckProgress& progress;

  int64_t Total() const { return 2 * listedSpan + documents; }
  void Advance(int64_t by) {
    done += by;
    if (progress) progress(done, Total());
  }
};

// From the list to the index (CROSS JOIN keeps SQLite to that order): the index is searched
// once for each listed number. The numbers stored since the last merge wait in their own table.
std::string MatchQuery(const char* serialTable) {
  return std::string("SELECT r.id, r.date, CASE WHEN r.id_user IS NULL THEN '") +
         kBackgroundOperator +
         "' ELSE u.name || ' ' || u.surname END, r.workstation, x.serial_no, x.currency, "
         "x.denom FROM suspect_serials s CROSS JOIN " +
         serialTable +
         " x JOIN reports r ON r.id = x.id_report LEFT JOIN users u ON u.id = r.id_user WHERE "
         "x.serial_no = s.serial_no AND s.id >= :first AND s.id < :past";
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
void AddUnindexedMatches(TSqlConnection& connection, TWork& work,
                         std::vector<TStoredSuspect>& found) {
  if (work.documents == 0) return;
  TSqlQuery q(connection);
  std::unordered_set<std::string> listed;
  for (q.Open("SELECT serial_no FROM suspect_serials"); !q.Eof(); q.Next())
    listed.insert(q.AsString(0));
  q.Close();
  if (listed.empty()) return;
  std::vector<TStoredSuspect> unindexed;
  int64_t read = 0;
  ForEachUnindexedReport(connection, [&](int64_t reportId, const auto& serials) {
    if (++read % kDocumentBatch == 0) work.Advance(kDocumentBatch);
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

TWork MeasureWork(TSqlConnection& connection, const TRetroCheckProgress& progress) {
  TWork work{0, 0, 0, 0, progress};
  TSqlQuery q(connection);
  q.Open("SELECT MIN(id), MAX(id) FROM suspect_serials");
  if (!q.IsNull(0)) {
    work.firstListed = q.AsInteger(0);
    work.listedSpan = q.AsInteger(1) - work.firstListed + 1;
  }
  q.Close();
  work.documents = CountUnindexedReports(connection);
  return work;
}

// The listed numbers are looked up a batch of ids at a time, so the progress moves on.
void AddIndexedMatches(TSqlConnection& connection, const char* table, TWork& work,
                       std::vector<TStoredSuspect>& found) {
  TSqlQuery q(connection);
  const std::string sql = MatchQuery(table);
  for (int64_t first = 0; first < work.listedSpan; first += kListBatch) {
    const int64_t batch = std::min(kListBatch, work.listedSpan - first);
    const int64_t from = work.firstListed + first;
    for (q.Open(sql, {from, from + batch}); !q.Eof(); q.Next()) {
      found.push_back({static_cast<int32_t>(q.AsInteger(0)), q.AsString(1), q.AsString(2),
                       q.AsString(3), q.AsString(4), q.AsString(5), q.AsString(6)});
    }
    q.Close();
    work.Advance(batch);
  }
}

std::vector<TStoredSuspect> ReadMatches(TSqlConnection& connection, TWork& work) {
  std::vector<TStoredSuspect> found;
  for (const char* table : {"report_serials", "report_serials_recent"})
    AddIndexedMatches(connection, table, work, found);
  AddUnindexedMatches(connection, work, found);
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

std::vector<TStoredSuspect> CheckStoredReports(TSqlConnection& connection,
                                               const TRetroCheckProgress& progress) {
  TWork work = MeasureWork(connection, progress);
  std::vector<TStoredSuspect> found = ReadMatches(connection, work);
  UpdateCounts(connection, found);
  if (progress) progress(work.Total(), work.Total());
  return found;
}

}  // namespace vk
