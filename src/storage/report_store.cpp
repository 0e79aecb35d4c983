#include "storage/report_store.h"

#include <cctype>
#include <stdexcept>

#include "base/ascii_case.h"
#include "base/log.h"
#include "platform/program.h"
#include "storage/dao.h"
#include "storage/dao_postgres.h"
#include "storage/dao_sqlite.h"
#include "storage/db_time.h"
#include "storage/serial_index.h"

namespace vk {

namespace {

// Counted in characters, not bytes. Only the value bound for a new row is cut;
// report->data.currency keeps its full text.
constexpr size_t kCurrencyColumnChars = 16;

int32_t ReadLastInsertRowId(TSqlQuery& query) {
  // SQLite's last_insert_rowid(); on PostgreSQL what the insert returned.
  return static_cast<int32_t>(query.Connection().LastInsertRowId());
}

// Where the 0 of `"id":0` stands in a document written for a report with id 0: right after the
// direction, the first member. npos when the document is not laid out that way.
size_t DocumentIdStart(const std::string& document) {
  static constexpr std::string_view kDirection = "{\"direction\":";
  static constexpr std::string_view kId = ",\"id\":0,";
  if (document.compare(0, kDirection.size(), kDirection) != 0) return std::string::npos;
  size_t at = kDirection.size();
  if (at < document.size() && document[at] == '-') ++at;
  while (at < document.size() && document[at] >= '0' && document[at] <= '9') ++at;
  if (document.compare(at, kId.size(), kId) != 0) return std::string::npos;
  return at + kId.size() - 2;
}

}  // namespace

std::string NormalizedCountType(const std::string& mode) {
  static constexpr std::string_view kPrefix = "Nomina";
  return StartsWithNoCaseAscii(mode, kPrefix) ? "Nominał" : mode;
}

std::string FirstChars(const std::string& text, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A byte that is not a UTF-8 continuation byte starts a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cutting where the next character starts keeps the last one whole: for "zły" and maxChars
      // 2, y starts at byte 3, so the three bytes of "zł" are returned.
      if (chars == maxChars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TCalculating> TDBAdapter::ReportAsObject(TSqlQuery& query, int32_t reportId) {
  try {
    query.Open(TDaoSqlite::getReportDetails(), {int64_t{reportId}});
    std::string data;
    if (!query.Eof()) {
      const int column = query.FieldIndex("data");
      // Thrown inside the try, so a missing column also ends as a log entry and nullptr.
      if (column < 0) throw ESqlError("Field 'data' not found", 1);
      data = query.AsString(column);
    }
    return ReportFromJson(data);
  } catch (const std::exception& e) {
    AddToLog(llError, "TDBAdapter.ReportAsObject", e.what());
  } catch (...) {
    AddToLog(llError, "TDBAdapter.ReportAsObject", "unknown error");
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------

TReportStore::TReportStore(TSqlQuery& query)
    : FQuery(query), FWorkstation(platform::ComputerName()) {}

void TReportStore::SetClock(std::function<std::string()> now) {
  FNow = std::move(now);
}

std::string TReportStore::Now() const {
  return FNow ? FNow() : DbDateTimeNow();
}

void TReportStore::saveReportToDb(TCalculating* report, int32_t currentUserId) {
  if (!report) throw std::runtime_error("report object is unassigned");

  report->data.mode = NormalizedCountType(report->data.mode);

  if (report->id != 0) {
    const double amount = report->data.TotalAmmount().ToDouble();
    FQuery.ExecSQL(TDao(FQuery).updateReport(), {int64_t{report->direction}, amount, report->note,
                                                 report->data.currency, int64_t{report->id}});
    FQuery.ExecSQL(TDao(FQuery).updateReportDetail(), {ReportToJson(*report), int64_t{report->id}});
    ReplaceReportSerials(FQuery, report->id, report->serialNo);
    AddToLog(llDebug, "TfrrMain.saveReportToDb", "updated report, id: %d", {report->id});
    return;
  }

  const bool noUser = currentUserId == kNoUserId;
  std::vector<TSqlValue> params;
  AddNewReportParams(*report, currentUserId, params);
  const int32_t id = InsertReportAndDocument(*report, noUser, std::move(params));
  AddReportSerials(FQuery, id, report->serialNo);
  FLastAddedReportId = id;
  AddToLog(llDebug, "TfrrMain.saveReportToDb", "add new report, id: %d", {id});
}

void TReportStore::AddNewReportParams(const TCalculating& report, int32_t currentUserId,
                                      std::vector<TSqlValue>& params) const {
  if (currentUserId != kNoUserId) params.emplace_back(int64_t{currentUserId});
  params.emplace_back(Now());
  params.emplace_back(report.data.mode);
  params.emplace_back(int64_t{report.serialNo.empty() ? 0 : 1});
  params.emplace_back(report.data.TotalAmmount().ToDouble());
  params.emplace_back(int64_t{report.direction});
  params.emplace_back(report.note);
  params.emplace_back(FirstChars(report.data.currency, kCurrencyColumnChars));
  if (FWorkstation.empty()) {
    params.emplace_back(nullptr);
  } else {
    params.emplace_back(FWorkstation);
  }
}

bool TReportStore::StoreNewReportAtOnce(TCalculating& report,
                                        const std::vector<std::string>* changes,
                                        int32_t currentUserId, std::string_view source) {
  TSqlConnection& connection = FQuery.Connection();
  // A correction, a change list or a pending repair need the transaction; so does a store that
  // is due to count the waiting numbers.
  if (!connection.IsPostgres() || connection.InTransaction() || report.id != 0 ||
      (changes && !changes->empty()) || FStructureRepair) {
    return false;
  }
  report.data.mode = NormalizedCountType(report.data.mode);
  const std::string document = ReportToJson(report);
  const size_t at = DocumentIdStart(document);
  if (at == std::string::npos || !TakeNumbersWithoutCount(connection, report.serialNo.size())) {
    return false;
  }
  std::vector<TSqlValue> params;
  params.emplace_back(SerialList(report.serialNo));
  AddNewReportParams(report, currentUserId, params);
  params.emplace_back(document.substr(0, at));
  params.emplace_back(document.substr(at + 1));
  try {
    FQuery.ExecSQL(TDaoPostgres::addNewReportAtOnce(currentUserId == kNoUserId), params);
  } catch (...) {
    FQuery.Close();
    throw;
  }
  report.id = ReadLastInsertRowId(FQuery);
  FLastAddedReportId = report.id;
  AddToLog(llDebug, "TfrrMain.saveReportToDb", "add new report, id: %d", {report.id});
  AddToLog(llDebug, source, "commit ok");
  return true;
}

int32_t TReportStore::InsertReportAndDocument(TCalculating& report, bool noUser,
                                              std::vector<TSqlValue> params) {
  if (FQuery.Connection().IsPostgres()) {
    // The document names the report's own id, which only the server knows before the insert
    // ends: the text on either side of it goes with the row, and the server puts the id in.
    report.id = 0;
    const std::string document = ReportToJson(report);
    if (const size_t at = DocumentIdStart(document); at != std::string::npos) {
      params.emplace_back(document.substr(0, at));
      params.emplace_back(document.substr(at + 1));
      FQuery.ExecSQL(TDaoPostgres::addNewReportWithDetail(noUser), params);
      report.id = ReadLastInsertRowId(FQuery);
      return report.id;
    }
  }
  FQuery.ExecSQL(TDao(FQuery).addNewReport(noUser), params);
  report.id = ReadLastInsertRowId(FQuery);
  FQuery.ExecSQL(TDao(FQuery).addNewReportDetail(), {int64_t{report.id}, ReportToJson(report)});
  return report.id;
}

void TReportStore::saveReportChanges(int32_t reportId, const std::vector<std::string>* changes,
                                     int32_t currentUserId) {
  if (!changes) throw std::runtime_error("changesList object is unassigned");
  // Leaves no change row without items.
  if (changes->empty()) return;

  FQuery.ExecSQL(TDao(FQuery).addReportChanges(),
                 {int64_t{reportId}, int64_t{currentUserId}, Now()});
  // Taken once, before the loop, because each item insert may move the last id on.
  const int32_t changeId = ReadLastInsertRowId(FQuery);
  for (const std::string& text : *changes) {
    FQuery.ExecSQL(TDaoSqlite::addReportChangeItem(), {int64_t{changeId}, text});
  }
  AddToLog(llDebug, "TfrrMain.saveReportChanges", "add to db report history, items: %d",
           {static_cast<int64_t>(changes->size())});
}

void TReportStore::RunStoringTransaction(std::string_view source,
                                         const std::function<void()>& writes) {
  // The store goes ahead either way: a step that still fails may not be one this store needs.
  if (FStructureRepair && FStructureRepair()) FStructureRepair = nullptr;
  const int32_t lastAddedBefore = FLastAddedReportId;
  FQuery.ExecSQL(TDaoSqlite::beginTransaction());
  try {
    writes();
    FQuery.ExecSQL(TDaoSqlite::commitTransaction());
    AddToLog(llDebug, source, "commit ok");
  } catch (...) {
    // A rolled-back id names no report (and the next insert may reuse it), so it must not stay
    // pending for the sorter client.
    FLastAddedReportId = lastAddedBefore;
    FQuery.Close();
    // SQLite may already have ended the transaction itself (for example on a full disk).
    if (FQuery.Connection().InTransaction()) {
      try {
        FQuery.ExecSQL(TDaoSqlite::rollbackTransaction());
      } catch (const std::exception& e) {
        AddToLog(llError, source, e.what());
      }
    }
    throw;
  }
}

void TReportStore::StoreReport(TCalculating* report, const std::vector<std::string>* changes,
                               int32_t currentUserId, std::string_view source) {
  if (report && StoreNewReportAtOnce(*report, changes, currentUserId, source)) return;
  RunStoringTransaction(source, [&] { WriteReport(report, changes, currentUserId); });
}

void TReportStore::WriteReport(TCalculating* report, const std::vector<std::string>* changes,
                               int32_t currentUserId) {
  // Goes first because a new report has no id for its change list until this returns.
  saveReportToDb(report, currentUserId);
  if (changes) saveReportChanges(report->id, changes, currentUserId);
}

bool TReportStore::StoreSpooledReport(TCalculating* report, const std::vector<std::string>* changes,
                                      int32_t currentUserId, const std::string& key,
                                      std::string_view source) {
  if (!report) throw std::runtime_error("report object is unassigned");
  bool storedNow = false;
  RunStoringTransaction(source, [&] {
    FQuery.Open(TDaoSqlite::reportBySpoolKey(), {key});
    const bool storedBefore = !FQuery.Eof();
    const int32_t existing = storedBefore ? static_cast<int32_t>(FQuery.AsInteger(0)) : 0;
    FQuery.Close();
    if (storedBefore) {
      report->id = existing;
      return;
    }
    WriteReport(report, changes, currentUserId);
    FQuery.ExecSQL(TDaoSqlite::setReportSpoolKey(), {key, int64_t{report->id}});
    // Every key, not only the row's last: a spool file of the first store that outlived its
    // commit must still be known after a correction was stored under another key.
    FQuery.ExecSQL(TDao(FQuery).recordSpoolKey(), {key, int64_t{report->id}});
    storedNow = true;
  });
  return storedNow;
}

}  // namespace vk
