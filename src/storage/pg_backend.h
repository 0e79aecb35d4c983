// The PostgreSQL side of TSqlConnection and TSqlQuery: one libpq connection, statements whose
// ":name" parameters become $1.., and results read into TSqlValue the way SQLite gives them.
// Without libpq at build time every connection attempt fails with a clear error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/sql.h"

struct pg_conn;
struct pg_result;

namespace vk {

// Whether this build can speak to PostgreSQL at all.
bool PostgresSupported();

// A statement's text with its named parameters (":name", also "@name" and "$name" as SQLite reads
// them) numbered $1.. in the order of their first appearance; a name used twice gets one number,
// as SQLite binds it. Literals, quoted names, comments, dollar-quoted bodies and "::" casts are
// left alone. count receives the number of distinct parameters.
std::string PgNumberedParameters(const std::string& sql, int& count);

// The SQLSTATEs that mean the server is gone rather than that it refused the statement.
bool IsConnectionLostState(const std::string& sqlState);

// The sslmode used when none is configured: verify-full for a host reached over the network,
// prefer for a Unix socket folder (and for libpq's own default socket, an empty host).
std::string DefaultSslMode(const std::string& host);

// Whether the server of target answers at all (libpq's ping: no login, no statement). Blocks for
// up to target's connect time-out when the host cannot be reached; it uses no connection, so any
// thread may ask.
bool PgServerAnswers(const TPgTarget& target);

// Every row of one statement's answer, held until the query moves on.
class TPgResult {
 public:
  explicit TPgResult(pg_result* result);
  ~TPgResult();
  TPgResult(const TPgResult&) = delete;
  TPgResult& operator=(const TPgResult&) = delete;

  int Rows() const;
  int FieldCount() const;
  std::string FieldName(int column) const;
  bool IsNull(int row, int column) const;
  // Integers as int64_t, floating point as double, NULL as nullptr, everything else as text.
  TSqlValue Field(int row, int column) const;
  // The value as SQLite's text conversion prints it (a REAL 5 reads "5.0").
  std::string AsString(int row, int column) const;
  int64_t AsInteger(int row, int column) const;
  double AsFloat(int row, int column) const;

 private:
  enum class TKind { Text, Integer, Float, Numeric, Bool };
  TKind Kind(int column) const;

  pg_result* FResult;
  std::vector<TKind> FKinds;
};

class TPgConnection {
 public:
  // Raises ESqlError; ConnectionLost() when the server could not be reached.
  explicit TPgConnection(const TPgTarget& target);
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // Statements without parameters, several allowed.
  void Exec(const std::string& sql);
  // One statement with its parameters in binding order. A read gives its rows; a write that
  // returns one row (INSERT ... RETURNING id) sets LastInsertRowId from its first column.
  std::unique_ptr<TPgResult> Run(const std::string& sql, const std::vector<TSqlValue>& params);

  int64_t LastInsertRowId() const { return FLastInsertId; }
  int64_t Changes() const { return FChanges; }
  bool InTransaction() const;
  const TPgTarget& Target() const { return FTarget; }
  // The server's process for this connection (tests end it to break the connection).
  int BackendPid() const;

 private:
  // Reconnects a connection that broke outside a transaction. One that broke inside a
  // transaction stays broken until the caller ends the transaction (ROLLBACK or a new BEGIN),
  // so that the rest of it never runs on its own outside it.
  void EnsureConnected(const std::string& sql);
  pg_result* Check(pg_result* result);
  void NoteWrite(pg_result* result);
  pg_result* ExecPrepared(const std::string& text, const std::vector<unsigned int>& types,
                          const std::vector<const char*>& values);
  [[noreturn]] void RaiseConnectionError(const std::string& what);

  TPgTarget FTarget;
  pg_conn* FConn = nullptr;
  bool FLostInTransaction = false;
  int64_t FLastInsertId = 0;
  int64_t FChanges = 0;
  // Statement texts already rewritten to $n, with their parameter counts.
  std::unordered_map<std::string, std::pair<std::string, int>> FNumbered;
  // Statements prepared on the current session, by text and parameter types, with their names:
  // the server parses and plans each once instead of at every store.
  std::unordered_map<std::string, std::string> FPrepared;
  int64_t FPreparedCount = 0;
};

}  // namespace vk
