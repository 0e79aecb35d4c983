#include "storage/database.h"

#include <sqlite3.h>

#include <iterator>
#include <system_error>
#include <vector>

#include "base/log.h"
#include "config/configuration.h"
#include "platform/atomic_file.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "storage/report_spool.h"
#include "storage/report_upgrades.h"
#include "storage/serial_index.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Files SQLite may leave beside a database it had open.
void RemoveWithCompanions(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    fs::path companion = file;
    companion += suffix;
    fs::remove(companion, ec);
  }
}

}  // namespace

fs::path NewDatabaseScratchFile(const fs::path& dbPath) {
  fs::path scratch = dbPath;
  scratch += ".new";
  return scratch;
}

TSqlConnection& prepareConnection(TSqlConnection& connection, const fs::path& dbPath) {
  connection.SetFile(dbPath);
  AddToLog(llDebug, "TfrrMain.prepareConnection",
           "connection: DriverID=SQLite\nDatabase=" + PathToUtf8(dbPath));
  return connection;
}

void createNewSqlite(TSqlConnection& connection) {
  CreateDatabaseFile(connection, TDaoSqlite::newStructure());
}

void CreateDatabaseFile(TSqlConnection& connection, const std::vector<std::string>& statements) {
  const fs::path target = connection.File();
  if (target.empty()) throw ESqlError("database file is not set", SQLITE_MISUSE);
  if (fs::exists(target)) {
    throw ESqlError("database file already exists: " + PathToUtf8(target), SQLITE_MISUSE);
  }
  const fs::path scratch = NewDatabaseScratchFile(target);
  // Left over from a creation that was cut short; it never held reports.
  RemoveWithCompanions(scratch);

  try {
    // Made beforehand so the file (and the journals SQLite gives its mode) is the owner's only.
    platform::CreatePrivateFile(scratch);
    connection.Open(scratch, /*create=*/true);
    for (const std::string& sql : statements) connection.Exec(sql);
    connection.Close();
  } catch (...) {
    connection.SetFile(target);
    RemoveWithCompanions(scratch);
    throw;
  }
  connection.SetFile(target);

  // The file must not have appeared meanwhile: a rename would silently replace it.
  if (fs::exists(target)) {
    RemoveWithCompanions(scratch);
    throw ESqlError("database file already exists: " + PathToUtf8(target), SQLITE_MISUSE);
  }
  try {
    fs::rename(scratch, target);
  } catch (...) {
    RemoveWithCompanions(scratch);
    throw;
  }
  AddToLog(llInfo, "TfrrMain.createNewSqlite", "creted new database structure");
}

void ApplyDurableSettings(TSqlConnection& connection) {
  // Rollback journal with a full sync on every commit: once COMMIT returns, the report is on the
  // disk. Not WAL: the data folder may sit on a network share, where WAL's shared-memory index
  // does not work, and WAL's extra speed is not needed - a few hundred durable commits a second
  // is far more than one counting machine produces.
  connection.Exec("PRAGMA journal_mode=DELETE");
  connection.Exec("PRAGMA synchronous=FULL");
}

bool openDatabase(TSqlConnection& connection, int busyTimeoutMs) {
  bool result = false;
  try {
    // Never created here: a missing file at this point is an error, not a reason for a new one.
    connection.Open(connection.File(), /*create=*/false);
    connection.SetBusyTimeout(busyTimeoutMs);
    result = connection.IsOpen();
    ApplyDurableSettings(connection);
    {
      TSqlQuery users(connection);
      users.Open("SELECT * FROM users");
      users.Close();
    }
    AddToLog(llInfo, "TfrrMain.openDatabase", "connection to database was opened");
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.openDatabase", e.what());
    result = connection.IsOpen();
  }
  return result;
}

namespace {

// Several desks may start against one server at the same moment: creation and upgrade run
// under this advisory lock, one desk after the other, so that none sees a half-made schema or
// fails on a table another just made.
constexpr int64_t kSchemaLockKey = 0x766b5343;  // "vkSC"

class TSchemaLock {
 public:
  explicit TSchemaLock(TSqlConnection& connection) : FConnection(connection) {
    if (!FConnection.IsPostgres()) return;
    TSqlQuery q(FConnection);
    q.Open("SELECT pg_advisory_lock(:key)", {kSchemaLockKey});
    FLocked = true;
  }
  ~TSchemaLock() {
    if (!FLocked) return;
    try {
      TSqlQuery q(FConnection);
      q.Open("SELECT pg_advisory_unlock(:key)", {kSchemaLockKey});
    } catch (const std::exception& e) {
      // A broken connection has released the lock with itself.
      AddToLog(llWarning, "TfrrMain.checkDatabaseStructure", e.what());
    }
  }
  TSchemaLock(const TSchemaLock&) = delete;
  TSchemaLock& operator=(const TSchemaLock&) = delete;

 private:
  TSqlConnection& FConnection;
  bool FLocked = false;
};

}  // namespace

TPgTarget PgTargetOf(const TDatabaseSettings& settings) {
  TPgTarget target;
  target.host = settings.host;
  target.port = settings.port;
  target.dbname = settings.dbname;
  target.user = settings.user;
  target.password = settings.password;
  target.sslmode = settings.sslmode;
  return target;
}

void CreatePostgresStructure(TSqlConnection& connection) {
  if (!connection.IsPostgres()) throw ESqlError("not a PostgreSQL connection", SQLITE_MISUSE);
  TSchemaLock lock(connection);
  for (const std::string& sql : TDao(connection).newStructure()) connection.Exec(sql);
}

bool openPostgresDatabase(TSqlConnection& connection, const TPgTarget& target) {
  try {
    connection.OpenPostgres(target);
    AddToLog(llDebug, "TfrrMain.prepareConnection",
             Format("connection: DriverID=PG\nServer=%s\nPort=%d\nDatabase=%s\nUser_Name=%s",
                    {target.host, int64_t{target.port}, target.dbname, target.user}));
    CreatePostgresStructure(connection);
    TSqlQuery users(connection);
    users.Open("SELECT * FROM users");
    users.Close();
    AddToLog(llInfo, "TfrrMain.openDatabase", "connection to database was opened");
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.openDatabase", e.what());
    return false;
  }
}

namespace {

// The upgrade steps, in their order. Each looks at what the file holds and acts only where
// something is missing, so each is harmless to repeat.
void AddSidColumn(TSqlQuery& query, const TUpgradeProgress&) {
  query.Open(TDao(query).columnExists("users", "SID"));
  const int64_t count = query.AsInteger(0);
  query.Close();
  if (count == 0) query.ExecSQL(TDao(query).addSidColumn());
}

// Reports stored by this program already carry "Nominał"; only rows another installation wrote
// since the last start can need it, and looking at every row would read the whole table at
// every start. A start with no new reports writes nothing.
void NormalizeCountTypes(TSqlQuery& query, const TUpgradeProgress&) {
  const TDao dao(query);
  query.ExecSQL(dao.createCountTypeMark());
  query.Open(dao.countTypeMark());
  const int64_t checked = query.AsInteger(0);
  query.Open(dao.lastReportId());
  const int64_t last = query.AsInteger(0);
  query.Close();
  if (last <= checked) return;
  query.ExecSQL(dao.normalizeCountType(),
                {std::string("Nominał"), std::string("Nomina%"), checked});
  query.ExecSQL(dao.setCountTypeMark(), {last});
}

void CreateLookupIndexes(TSqlQuery& query, const TUpgradeProgress&) {
  for (const std::string& sql : TDaoSqlite::lookupIndexes()) query.ExecSQL(sql);
}

void AddSpoolKey(TSqlQuery& query, const TUpgradeProgress&) {
  query.Open(TDao(query).columnExists("reports", "spool_key"));
  const int64_t keyColumns = query.AsInteger(0);
  query.Close();
  if (keyColumns == 0) query.ExecSQL(TDao(query).addSpoolKeyColumn());
  query.ExecSQL(TDaoSqlite::spoolKeyIndex());
}

void AddSuspectSerials(TSqlQuery& query, const TUpgradeProgress&) {
  query.ExecSQL(TDao(query).createSuspectSerials());
  query.Open(TDao(query).columnExists("reports", "suspect_count"));
  const int64_t suspectColumn = query.AsInteger(0);
  query.Close();
  if (suspectColumn == 0) query.ExecSQL(TDao(query).addSuspectCountColumn());
}

void AddWorkstation(TSqlQuery& query, const TUpgradeProgress&) {
  query.Open(TDao(query).columnExists("reports", "workstation"));
  const int64_t workstationColumn = query.AsInteger(0);
  query.Close();
  if (workstationColumn == 0) query.ExecSQL(TDao(query).addWorkstationColumn());
}

// The wait after wrong passwords is kept with the account.
void AddLoginCounters(TSqlQuery& query, const TUpgradeProgress&) {
  for (const char* column : {"login_failures", "login_first_failure", "login_locked_until"}) {
    query.Open(TDao(query).columnExists("users", column));
    const int64_t exists = query.AsInteger(0);
    query.Close();
    if (exists == 0) query.ExecSQL(TDao(query).addUserCounterColumn(column));
  }
}

void IndexSerials(TSqlQuery& query, const TUpgradeProgress& progress) {
  CreateSerialIndex(query.Connection(), progress);
}

struct TUpgradeStep {
  // Storing a report (or reading users to log in) fails without what the step adds; the
  // others only tidy old rows or speed lookups up.
  bool neededForStoring;
  void (*run)(TSqlQuery&, const TUpgradeProgress&);
};

constexpr TUpgradeStep kUpgradeSteps[] = {
    {true, AddSidColumn},
    {false, NormalizeCountTypes},
    {false, CreateLookupIndexes},
    {true, AddSpoolKey},
    {true, AddSuspectSerials},
    {true, AddWorkstation},
    {true, AddLoginCounters},
    {true, IndexSerials},
    // Storing records every committed key; the documents' repair only tidies old rows.
    {true, [](TSqlQuery& q, const TUpgradeProgress&) { CreateSpoolKeyTable(q); }},
    {false, [](TSqlQuery& q, const TUpgradeProgress&) { RepairInvalidDocuments(q); }},
};

}  // namespace

TStructureCheck checkDatabaseStructure(TSqlQuery& query, const TUpgradeProgress& progress) {
  TStructureCheck check;
  try {
    TSchemaLock lock(query.Connection());
    for (int step = 0; step < static_cast<int>(std::size(kUpgradeSteps)); ++step) {
      const TUpgradeStep& s = kUpgradeSteps[step];
      // After an optional step failed, the other optional ones are left for the next start but
      // storing must not be; after a needed one failed, the file is not what the steps expect
      // and is left alone (a store tries them again).
      if (!check.readyForStoring) break;
      if (check.failedStep >= 0 && !s.neededForStoring) continue;
      std::string failure;
      try {
        s.run(query, progress);
        continue;
      } catch (const ESqlError& e) {
        failure = e.what();
        const int primary = e.code() & 0xFF;
        if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) check.damaged = true;
      } catch (const std::exception& e) {
        failure = e.what();
      } catch (...) {
        failure = "unknown error";
      }
      query.Close();
      AddToLog(llError, "TfrrMain.checkDatabaseStructure", Format("Step=%d", {step}));
      if (check.failedStep < 0) {
        check.failedStep = step;
        check.failure = failure;
      }
      if (s.neededForStoring) check.readyForStoring = false;
    }
  } catch (const std::exception& e) {
    // The schema lock of a shared server could not be taken: nothing ran.
    AddToLog(llError, "TfrrMain.checkDatabaseStructure", Format("Step=%d", {0}));
    check = {false, 0, e.what()};
  }
  query.Close();
  return check;
}

void EnsureStoringStructure(TSqlQuery& query) {
  TSchemaLock lock(query.Connection());
  for (const TUpgradeStep& s : kUpgradeSteps) {
    if (!s.neededForStoring) continue;
    try {
      s.run(query, {});
    } catch (...) {
      query.Close();
      throw;
    }
  }
  query.Close();
}

void OpenReadyServer(TSqlConnection& connection, const TPgTarget& target) {
  connection.OpenPostgres(target);
  CreatePostgresStructure(connection);
  TSqlQuery query(connection);
  EnsureStoringStructure(query);
}

void OpenReadyFile(TSqlConnection& connection, const fs::path& file) {
  connection.Open(file, /*create=*/false);
  if (connection.IsReadOnly())
    throw ESqlError("database cannot be written: " + PathToUtf8(file), SQLITE_READONLY);
  ApplyDurableSettings(connection);
  // Taken and given back at once: another program holding it would make every store wait.
  connection.Exec("BEGIN IMMEDIATE");
  connection.Exec("ROLLBACK");
  // Only now, as the probe writes real data: it is asked only of a file that could take it.
  std::string reason;
  if (platform::ProbeFolderWrite(file.parent_path(), &reason) != platform::TFolderWrite::kWritable)
    throw ESqlError("data folder takes no data: " + reason, SQLITE_READONLY);
  TSqlQuery query(connection);
  EnsureStoringStructure(query);
}

TQuickCheck::~TQuickCheck() = default;

std::string TQuickCheck::Run(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(PathToUtf8(file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "cannot open the database";
    sqlite3_close_v2(db);
    return message;
  }
  // The program's own writes must not be held up by the check: it reads, and waits for them.
  sqlite3_busy_timeout(db, 60000);
  {
    std::lock_guard lock(FMutex);
    if (FInterrupted) {
      sqlite3_close_v2(db);
      return {};
    }
    FDb = db;
  }
  std::string result;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(20)", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      if (!result.empty()) result += "; ";
      result += text ? text : "";
    }
  }
  if (rc != SQLITE_DONE && rc != SQLITE_OK) result = sqlite3_errmsg(db);
  sqlite3_finalize(stmt);
  bool interrupted = false;
  {
    std::lock_guard lock(FMutex);
    FDb = nullptr;
    interrupted = FInterrupted;
  }
  sqlite3_close_v2(db);
  return interrupted ? std::string() : result;
}

void TQuickCheck::Interrupt() {
  std::lock_guard lock(FMutex);
  FInterrupted = true;
  if (FDb) sqlite3_interrupt(FDb);
}

}  // namespace vk
