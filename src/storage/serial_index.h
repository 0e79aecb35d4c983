// The index of banknote serial numbers across all stored reports (table report_serials): kept in
// step with each stored report, filled once from the stored documents of an older database, and
// searched by number or by a pattern with * and ?.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/sql.h"

namespace vk {

// The number as it is indexed and compared: blanks around it dropped, ASCII letters upper case.
std::string NormalizedSerial(std::string_view serial);

// Replaces the indexed numbers of one report by these (in their order) and stores the number of
// them that are on the suspect list in the report's row. Runs inside the storing transaction,
// after the report's document is written. AddReportSerials does the same for a report just
// added: its document is searched as it is until the next start indexes it.
void AddReportSerials(TSqlQuery& query, int32_t reportId,
                      const std::vector<TCalculatingSerialNo>& serials);
void ReplaceReportSerials(TSqlQuery& query, int32_t reportId,
                          const std::vector<TCalculatingSerialNo>& serials);
// The numbers as the store's statements take them: one JSON array of [currency, denom,
// serial_no], each number normalised.
std::string SerialList(const std::vector<TCalculatingSerialNo>& serials);
// Whether a new report's count numbers may go in with its row, on a database that keeps no mark
// (every number indexed as it is stored): true, and the numbers counted as gone in, unless the
// waiting rows are due to be counted, which AddReportSerials then does inside its transaction.
bool TakeNumbersWithoutCount(TSqlConnection& connection, size_t count);
// Moves the numbers waiting in report_serials_recent into report_serials (inside the caller's
// transaction).
void MergeRecentSerials(TSqlQuery& query);

// The documents `source` stored after its mark, whose numbers it indexes only when it starts
// next (none in a database that keeps no mark): each report id with its numbers, oldest first.
void ForEachUnindexedReport(
    TSqlConnection& source,
    const std::function<void(int64_t reportId, const std::vector<TCalculatingSerialNo>& serials)>&
        visit);
// How many documents ForEachUnindexedReport would visit now.
int64_t CountUnindexedReports(TSqlConnection& source);
// Adds a copied report's numbers to the index (inside the caller's transaction) as a store
// would: into report_serials_recent, unless the database reads that report's document itself
// (after its own mark).
void AddRecentSerials(TSqlQuery& query, int32_t reportId,
                      const std::vector<TCalculatingSerialNo>& serials);

// Called between the batches of a long upgrade: work done so far and in all, counted in stored
// documents read (the indexes built at the end count as a share of them).
using TUpgradeProgress = std::function<void(int64_t done, int64_t total)>;

// The upgrade step: creates report_serials with its indexes and fills it from every stored
// document, all in one transaction, so a cut-short run leaves nothing and the next start does it
// again. When the table exists, indexes only the documents stored since (in one transaction as
// well). Raises on failure (rolled back).
void CreateSerialIndex(TSqlConnection& connection, const TUpgradeProgress& progress = {});

// Tests: documents read between two progress calls (0: the usual number), and what runs after
// each of those calls - a pause there makes a small database index as slowly as a big one.
void SetUpgradeBatchForTests(int64_t documents, std::function<void()> afterBatch);

// What the user typed, read as a search.
struct TSerialPattern {
  enum class TKind { Exact, Prefix, Pattern };
  TKind kind = TKind::Exact;
  std::string normalized;  // the number or the pattern, normalised
  std::string prefix;      // the literal part before the first wildcard
  // A pattern that starts with a wildcard cannot use the index: every number is read.
  bool scansAll() const { return kind != TKind::Exact && prefix.empty(); }
};

// Raises std::invalid_argument for an empty text.
TSerialPattern ParseSerialPattern(std::string_view text);

struct TSerialSearch {
  std::string pattern;
  std::string currency;     // empty: any
  std::string dateFrom;     // "YYYY-MM-DD", empty: no lower bound
  std::string dateTo;       // "YYYY-MM-DD", empty: no upper bound
  int32_t onlyUserId = -1;  // >= 0: only the reports this user stored
  int limit = 10000;
};

struct TSerialHit {
  std::string dateTime;
  std::string operatorName;
  std::string device;  // the machine number printed on the report
  int32_t reportId = 0;
  std::string currency;
  std::string denom;
  std::string serialNo;
};

struct TSerialSearchResult {
  std::vector<TSerialHit> hits;
  bool truncated = false;  // more than the limit matched
};

// The operator shown for a report stored in background mode before anybody logged in.
inline constexpr const char* kBackgroundOperator = "(tryb w tle)";

// Hits newest report first. Raises std::invalid_argument for a bad pattern or date, ESqlError on
// a database error.
TSerialSearchResult SearchSerials(TSqlConnection& connection, const TSerialSearch& search);

}  // namespace vk
