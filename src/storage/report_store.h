// Storing counting reports and their edit history, and reading a stored report back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/calculating.h"
#include "storage/sql.h"

namespace vk {

// The user id that means nobody is logged in.
inline constexpr int32_t kNoUserId = -1;

class TDBAdapter {
 public:
  TDBAdapter() = delete;
  // The stored report of that id, read through the given query; a default report (id 0, no
  // items) when the id has no stored document; nullptr, after an error-level entry, when the
  // database cannot be read. Never raises.
  static std::unique_ptr<TCalculating> ReportAsObject(TSqlQuery& query, int32_t reportId);
};

// The write side of the report database. Every statement runs on the query it is given (the
// main window's general-purpose query); the current user is passed into each call.
class TReportStore {
 public:
  explicit TReportStore(TSqlQuery& query);

  // Inserts a new report (id 0) or updates a stored one. A new report gets its row id written
  // into report->id before its document is stored, so the document carries its own id. Counting
  // modes beginning with "Nomina" in any letter case become "Nominał" in the object as well.
  // The report's serial numbers replace those indexed for it, with their suspect count.
  // Must run inside a transaction (StoreReport). Raises on any failure.
  void saveReportToDb(TCalculating* report, int32_t currentUserId);
  // One report_changes row with one item per text, in list order; nothing for an empty list.
  void saveReportChanges(int32_t reportId, const std::vector<std::string>* changes,
                         int32_t currentUserId);

  // Runs writes between BEGIN and COMMIT and logs "commit ok" at debug level under source. On
  // any error the transaction is rolled back and the error raised again; LastAddedReportId then
  // keeps the value it had before.
  void RunStoringTransaction(std::string_view source, const std::function<void()>& writes);
  // The usual storing transaction: the report, then its change list when there is one.
  void StoreReport(TCalculating* report, const std::vector<std::string>* changes,
                   int32_t currentUserId, std::string_view source);

  // StoreReport for a report kept in the spool under key: the row remembers the key, and a key
  // that a row already remembers (the entry was committed before, but its answer was lost)
  // stores nothing again. True when the report was stored now; false when it had been stored
  // before, and report->id then names that row.
  bool StoreSpooledReport(TCalculating* report, const std::vector<std::string>* changes,
                          int32_t currentUserId, const std::string& key, std::string_view source);

  // Run before the next store, and before every one after it until it returns true: the upgrade
  // steps that storing needs, when the start did not get through them. It must not raise.
  void SetStructureRepair(std::function<bool()> repair) { FStructureRepair = std::move(repair); }

  // Id of the report inserted last in this run, 0 when none. May be asked from any thread: the
  // store runs on the storage worker, the NOE answer reads it on the user-interface thread.
  int32_t LastAddedReportId() const { return FLastAddedReportId; }
  void ResetLastAddedReportId() { FLastAddedReportId = 0; }

  // The moment written into new rows; tests replace it. nullptr restores the clock.
  void SetClock(std::function<std::string()> now);
  // The clock set by SetClock (nullptr: the system clock).
  const std::function<std::string()>& Clock() const { return FNow; }
  // The workstation written into new rows: this computer's name; tests stand in for other desks.
  void SetWorkstation(std::string name) { FWorkstation = std::move(name); }
  const std::string& Workstation() const { return FWorkstation; }

 private:
  std::string Now() const;
  // Every write of one report, inside the storing transaction: the same for StoreReport and
  // StoreSpooledReport.
  void WriteReport(TCalculating* report, const std::vector<std::string>* changes,
                   int32_t currentUserId);
  // The parameters of addNewReport for a new report.
  void AddNewReportParams(const TCalculating& report, int32_t currentUserId,
                          std::vector<TSqlValue>& params) const;
  // StoreReport of a new report on PostgreSQL in one statement, without BEGIN and COMMIT (one
  // round trip to a shared server instead of four): false, with nothing written, when the store
  // needs the transaction.
  bool StoreNewReportAtOnce(TCalculating& report, const std::vector<std::string>* changes,
                            int32_t currentUserId, std::string_view source);
  // A new report's row (params: those of addNewReport) and its document; sets and returns the
  // report's id.
  int32_t InsertReportAndDocument(TCalculating& report, bool noUser, std::vector<TSqlValue> params);

  TSqlQuery& FQuery;
  std::function<bool()> FStructureRepair;
  std::atomic<int32_t> FLastAddedReportId{0};
  std::function<std::string()> FNow;
  std::string FWorkstation;
};

// The counting mode as stored: "Nominał" for every mode beginning with "Nomina" (ASCII letters in
// any case), any other mode unchanged.
std::string NormalizedCountType(const std::string& mode);
// At most the first maxChars characters (UTF-8 code points) of text.
std::string FirstChars(const std::string& text, size_t maxChars);

}  // namespace vk
