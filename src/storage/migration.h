// Copying a desk's report database into another database (a shared server's, usually): users,
// groups, reports with their documents, change history, serial-number index, suspect list and
// the keys of the committed spool entries, in one transaction of the target, over TSqlConnection so
// that any engine can be either side.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vk {

class TSqlConnection;

// The target already holds reports and appending was not asked for: nothing was copied.
class EMigrationRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A source document that would have to carry a new id cannot be read: nothing was copied.
class EUnreadableDocument : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TMigrationOptions {
  // Copy next to the reports the target holds: every copied row gets a new id.
  bool append = false;
  // A document that must carry a new id but cannot be read is copied as it stands (and listed
  // in the result) instead of ending the copy.
  bool skipUnreadable = false;
  // Rows copied so far of one table (its name, the rows done, the rows it has).
  std::function<void(const std::string& table, int64_t done, int64_t total)> progress;
};

struct TMigrationResult {
  // Rows copied per table, and rows left out because the target had them (groups by id,
  // suspect numbers by number).
  std::map<std::string, int64_t> copied;
  std::map<std::string, int64_t> skipped;
  // Whose id changed: old id -> new id, for users and reports (empty where ids were kept).
  std::map<int64_t, int64_t> userIds;
  std::map<int64_t, int64_t> reportIds;
  bool keptReportIds = false;
  // The reports (old ids) whose documents could not be read and were copied as they stood.
  std::vector<int64_t> unreadableReports;
};

// Copies every row of source's tables into target's, whose schema must exist already (the
// program's own structure on the target engine). Ids are kept for the tables the target holds no
// rows of yet (and the target's id sequences are set past them); with options.append they are
// new, and the documents carry their new report id. Raises EMigrationRefused when the target
// holds reports and options.append is false, EUnreadableDocument for a document that needs its
// new id but cannot be read (unless options.skipUnreadable), ESqlError or std::runtime_error on
// any other failure; target is then unchanged (rolled back).
TMigrationResult MigrateDatabase(TSqlConnection& source, TSqlConnection& target,
                                 const TMigrationOptions& options = {});

}  // namespace vk
