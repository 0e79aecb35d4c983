#include "storage/database.h"

#include <sqlite3.h>

#include <system_error>
#include <vector>

#include "base/log.h"
#include "storage/dao_sqlite.h"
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

bool openDatabase(TSqlConnection& connection) {
  bool result = false;
  try {
    // Never created here: a missing file at this point is an error, not a reason for a new one.
    connection.Open(connection.File(), /*create=*/false);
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

void checkDatabaseStructure(TSqlQuery& query, const TUpgradeProgress& progress) {
  int step = 0;
  try {
    query.Open(TDaoSqlite::columnExists("users", "SID"));
    const int64_t count = query.AsInteger(0);
    query.Close();
    if (count == 0) query.ExecSQL(TDaoSqlite::addSidColumn());
    step = 1;

    query.ExecSQL(TDaoSqlite::normalizeCountType(),
                  {std::string("Nominał"), std::string("Nomina%")});
    step = 2;

    for (const std::string& sql : TDaoSqlite::lookupIndexes()) query.ExecSQL(sql);
    step = 3;

    query.ExecSQL(TDaoSqlite::createSuspectSerials());
    query.Open(TDaoSqlite::columnExists("reports", "suspect_count"));
    const int64_t suspectColumn = query.AsInteger(0);
    query.Close();
    if (suspectColumn == 0) query.ExecSQL(TDaoSqlite::addSuspectCountColumn());
    step = 4;

    CreateSerialIndex(query.Connection(), progress);
    step = 5;
  } catch (...) {
    AddToLog(llError, "TfrrMain.checkDatabaseStructure", Format("Step=%d", {step}));
  }
  query.Close();
}

}  // namespace vk
