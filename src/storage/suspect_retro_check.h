// The check of the reports already stored against the suspect list, run after a list has been
// imported: a report stored before its notes were listed would otherwise never be marked. It
// searches the serial-number index from the listed numbers, so its cost follows the length of
// the list, not the number of stored reports; only the few documents stored since the last
// start, not indexed yet, are read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/sql.h"

namespace vk {

// One listed note found in a stored report.
struct TStoredSuspect {
  int32_t reportId = 0;
  std::string date;          // when the report was stored
  std::string operatorName;  // "(tryb w tle)" for a report stored in background mode
  std::string workstation;   // the desk that stored it
  std::string serialNo;
  std::string currency;
  std::string denom;
};

// Called as the check goes, on the thread that runs it: work done so far and in all, counted in
// listed numbers looked up (once in the index, once among the numbers waiting to join it) and
// in documents stored since the last start.
using TRetroCheckProgress = std::function<void(int64_t done, int64_t total)>;

// Every listed note in the indexed numbers of the stored reports, newest report first, and each
// of those reports' count of suspect notes brought up to date (in one transaction), so the
// report list marks them. Raises ESqlError (nothing is changed then). Reads and writes only
// through connection, so it may run on a thread of its own with a connection of its own.
std::vector<TStoredSuspect> CheckStoredReports(TSqlConnection& connection,
                                               const TRetroCheckProgress& progress = {});

}  // namespace vk
