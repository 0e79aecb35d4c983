// One database connection and query objects that run one statement at a time, with parameters
// bound by position, over either engine: an SQLite file or a PostgreSQL server (pg_backend.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vk {

class ESqlError : public std::runtime_error {
 public:
  ESqlError(const std::string& message, int code, bool connectionLost = false,
            std::string sqlState = {})
      : std::runtime_error(message),
        FCode(code),
        FConnectionLost(connectionLost),
        FSqlState(std::move(sqlState)) {}
  int code() const { return FCode; }
  // PostgreSQL's five-character SQLSTATE of the failure ("23505": a unique key taken), empty on
  // SQLite.
  const std::string& SqlState() const { return FSqlState; }
  // The database could not be reached, or the connection to it broke: the statement was not
  // refused for what it holds, so the same write may succeed later, unchanged.
  bool ConnectionLost() const { return FConnectionLost; }
  // Another connection holds the database file locked (SQLite's busy or locked): the same
  // statement may succeed once it lets go.
  bool Busy() const;

 private:
  int FCode;
  bool FConnectionLost;
  std::string FSqlState;
};

// A result code a test fault (TSqlConnection::SetFaultForTests) returns to make a write fail as
// if the connection to the database had broken (ESqlError::ConnectionLost()).
inline constexpr int kSqlFaultConnectionLost = -1;

// How long a statement waits for a lock another connection holds, after Open: long enough to
// ride out a checkpoint or another reader holding the file for a moment, short enough that a
// genuinely stuck file surfaces as an error instead of a frozen window.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// The path as UTF-8 text, the form SQLite takes file names in on every platform.
std::string PathToUtf8(const std::filesystem::path& path);

// A value bound to a parameter or read from a column.
using TSqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Which database a connection speaks to; the statement catalogue gives each its own dialect.
enum class TSqlEngine { Sqlite, Postgres };

// Where a PostgreSQL connection goes. host is a name, an address or the folder of the server's
// Unix socket (a path); sslmode is libpq's ("disable", "prefer", "verify-full", ...).
struct TPgTarget {
  std::string host;
  int port = 5432;
  std::string dbname;
  std::string user;
  std::string password;
  std::string sslmode;
  // A few seconds: a host that does not answer is away, and waiting longer only delays the
  // outbox taking over.
  int connectTimeoutSeconds = 5;
  // The session's statement_timeout and lock_timeout (milliseconds, set with every connection,
  // also a reconnection); 0 leaves the server's own.
  int statementTimeoutMs = 0;
  int lockTimeoutMs = 0;
};

class TPgConnection;
class TPgResult;

// The SQL function every SQLite connection of the program knows: name(needle, text, ...) is 1
// when any of the texts, with FoldCase applied (base/text_utf.h), holds needle (folded by the
// caller) as it stands, 0 otherwise; NULL texts hold nothing.
inline constexpr const char* kContainsFoldedFunction = "vk_contains_folded";

class TSqlConnection {
 public:
  TSqlConnection();
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  // Opens an existing database file (or creates it when create is true). Raises ESqlError.
  void Open(const std::filesystem::path& file, bool create = false);
  // Opens an existing database file for reading only: every write through it fails. Raises
  // ESqlError.
  void OpenReadOnly(const std::filesystem::path& file);
  // Connects to a PostgreSQL server. Raises ESqlError, with ConnectionLost() when the server
  // cannot be reached (as opposed to refusing the login or the database name).
  void OpenPostgres(const TPgTarget& target);
  void Close();
  // Closes this connection and takes other's open one (its file or server) in its place; other
  // is left closed. The test fault stays this connection's own. For a connection made and
  // checked on another thread, handed over once it is ready.
  void TakeOver(TSqlConnection& other);
  // Closes the connection and names the file a later Open(File()) uses.
  void SetFile(const std::filesystem::path& file);
  bool IsOpen() const { return FDb != nullptr || FPg != nullptr; }
  const std::filesystem::path& File() const { return FFile; }
  // The engine of the open connection (Sqlite while none is open).
  TSqlEngine Engine() const { return FPg ? TSqlEngine::Postgres : TSqlEngine::Sqlite; }
  bool IsPostgres() const { return FPg != nullptr; }

  // Runs statements without parameters (several may be separated by ";"). Raises ESqlError.
  void Exec(const std::string& sql);
  // The id of the row the last INSERT made: SQLite's rowid; on PostgreSQL the first column of
  // the single row the catalogue's inserts return ("RETURNING id").
  int64_t LastInsertRowId() const;
  // The number of rows the last write statement changed.
  int64_t Changes() const;
  // True between BEGIN and the COMMIT or ROLLBACK that ends it (also after SQLite ended it on
  // its own after an error: then false).
  bool InTransaction() const;
  // How long a statement waits for a lock another connection holds before it fails with
  // "database is locked" (kDefaultBusyTimeoutMs after Open).
  void SetBusyTimeout(int milliseconds);
  // The file was opened but may not be written (its permissions, a read-only medium).
  bool IsReadOnly() const;
  // The SQLite handle; nullptr on a PostgreSQL connection.
  sqlite3* Handle() const { return FDb; }
  // The PostgreSQL connection; nullptr on SQLite.
  TPgConnection* Postgres() const { return FPg.get(); }
  // Whether the database answers right now, to be asked from any thread, without this
  // connection: on PostgreSQL a ping of its server (which may take the connect time-out); empty
  // on SQLite, whose file has no server to be away.
  std::function<bool()> AnswersProbe() const;

  // Tests: a fault the disk would give, without a disk that gives it. Every write statement
  // (TSqlQuery::ExecSQL) asks fault first; a result code other than 0 fails the statement with
  // that code and SQLite's text for it, before it runs. nullptr removes it.
  using TFault = std::function<int(const std::string& sql)>;
  void SetFaultForTests(TFault fault) { FFault = std::move(fault); }
  const TFault& FaultForTests() const { return FFault; }

 private:
  void OpenWith(const std::filesystem::path& file, int mode);

  sqlite3* FDb = nullptr;
  std::unique_ptr<TPgConnection> FPg;
  std::filesystem::path FFile;
  TFault FFault;
};

// One statement at a time on a connection. Open runs a read and stands on its first row;
// ExecSQL runs a write. Parameters are bound in the order given: the order in which the
// parameter names first appear in the statement text.
class TSqlQuery {
 public:
  explicit TSqlQuery(TSqlConnection& connection);
  ~TSqlQuery();
  TSqlQuery(const TSqlQuery&) = delete;
  TSqlQuery& operator=(const TSqlQuery&) = delete;

  // Each takes exactly one statement (a trailing ";" is fine); more raise ESqlError rather than
  // being skipped unseen.
  void Open(const std::string& sql, const std::vector<TSqlValue>& params = {});
  void ExecSQL(const std::string& sql, const std::vector<TSqlValue>& params = {});
  void Close();

  bool Active() const { return FStmt != nullptr || FPg != nullptr; }
  bool Eof() const { return FEof; }
  void Next();

  int FieldCount() const;
  std::string FieldName(int index) const;
  // Index of the column of that name (case-insensitive), -1 when there is none.
  int FieldIndex(const std::string& name) const;
  TSqlValue Field(int index) const;
  bool IsNull(int index) const;
  std::string AsString(int index) const;
  int64_t AsInteger(int index) const;
  double AsFloat(int index) const;

  TSqlConnection& Connection() const { return FConn; }

 private:
  // The read of a PostgreSQL statement: every row of it, and the one the query stands on.
  const TPgResult& PgRow(int index) const;

  TSqlConnection& FConn;
  sqlite3_stmt* FStmt = nullptr;
  std::unique_ptr<TPgResult> FPg;
  int FPgRow = 0;
  bool FEof = true;
};

}  // namespace vk
