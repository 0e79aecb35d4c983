// Bringing the report database up at start: where the connection points, creating data.dbs
// when there is none, opening it with durable settings, and the idempotent upgrade steps that
// every start runs.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "storage/serial_index.h"
#include "storage/sql.h"

namespace vk {

struct TDatabaseSettings;

// The name of the database file inside the data folder.
inline constexpr const char* kDatabaseFileName = "data.dbs";

// Closes the connection and points it at dbPath; logs the connection parameters at debug level.
TSqlConnection& prepareConnection(TSqlConnection& connection, const std::filesystem::path& dbPath);

// Creates the full structure for the file the connection points at. The structure is built in a
// scratch file beside it and moved into place only when every statement succeeded, so a failed
// creation leaves no data.dbs behind. Raises (ESqlError or std::filesystem::filesystem_error) on
// any failure, and also when the file already exists (an existing file is never replaced). The
// connection is left closed.
void createNewSqlite(TSqlConnection& connection);
// createNewSqlite with another statement list, executed in order.
void CreateDatabaseFile(TSqlConnection& connection, const std::vector<std::string>& statements);

// The server connection the [DATABASE] settings describe.
TPgTarget PgTargetOf(const TDatabaseSettings& settings);

// PostgreSQL: creates whatever of the structure is missing, under an advisory lock so that desks
// starting at once against an empty database make one schema without errors. Raises ESqlError.
void CreatePostgresStructure(TSqlConnection& connection);
// Connects to the server, creates the structure where it is missing and reads the users table
// as a check. Errors are logged, not raised; the result says whether the connection is usable.
bool openPostgresDatabase(TSqlConnection& connection, const TPgTarget& target);

// Opens the file the connection points at (never creating it), applies the durable journal
// settings and reads the users table as a check that the structure is readable; a lock another
// connection holds is waited for busyTimeoutMs at most, and that stays the connection's busy
// time-out. Errors are logged, not raised; the result says whether the connection is open.
bool openDatabase(TSqlConnection& connection, int busyTimeoutMs = kDefaultBusyTimeoutMs);

// The journal and sync settings under which a COMMIT that has returned survives a power cut.
// Raises ESqlError when the file refuses them (for example when it is not a database).
void ApplyDurableSettings(TSqlConnection& connection);

// What the upgrade steps left behind.
struct TStructureCheck {
  bool readyForStoring = true;  // every step that storing needs went through
  int failedStep = -1;          // the first step that failed (the steps before it), -1: none
  std::string failure;          // its error
  bool damaged = false;         // a step found the file damaged (the integrity check tells more)
};

// Runs the upgrade steps on the query's connection. A failing step is logged at error level as
// "Step=<number of steps before it>". After an optional step failed, the optional steps after
// it are left out but the steps that storing needs still run; a failed needed step ends the
// run. Nothing is raised. progress is called between the batches of a long step (indexing the
// serial numbers of an older database).
TStructureCheck checkDatabaseStructure(TSqlQuery& query, const TUpgradeProgress& progress = {});

// The upgrade steps that storing needs, run again (each acts only where something is missing),
// for a store after a start whose upgrade did not get through them. Raises the first error.
void EnsureStoringStructure(TSqlQuery& query);

// A connection that can take reports now, for the retry of a database that could not at the
// start (TDatabaseRetry): the server reached, its structure made where missing and the steps
// that storing needs done. Raises the reason it is not ready.
void OpenReadyServer(TSqlConnection& connection, const TPgTarget& target);
// The same for the database file: opened with the durable settings, neither the file nor its
// folder refusing writes (journals are made beside the file), no other program holding the
// write lock, and the steps that storing needs done.
void OpenReadyFile(TSqlConnection& connection, const std::filesystem::path& file);

// PRAGMA quick_check on a read-only connection of its own, so it can run on another thread
// while the program goes on storing on its connection.
class TQuickCheck {
 public:
  TQuickCheck() = default;
  ~TQuickCheck();
  TQuickCheck(const TQuickCheck&) = delete;
  TQuickCheck& operator=(const TQuickCheck&) = delete;

  // "ok" for a sound file; otherwise the problems found (at most 20, joined by "; ") or the
  // reason the file cannot be checked. Empty when Interrupt ended it.
  std::string Run(const std::filesystem::path& file);
  // Ends a running (or the next) Run early; any thread.
  void Interrupt();

 private:
  std::mutex FMutex;
  sqlite3* FDb = nullptr;
  bool FInterrupted = false;
};

// The scratch file createNewSqlite builds in.
std::filesystem::path NewDatabaseScratchFile(const std::filesystem::path& dbPath);

}  // namespace vk
