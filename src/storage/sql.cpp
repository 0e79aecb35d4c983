/*
 * Runs SQL over either an SQLite handle or a PostgreSQL connection and turns failures into
 * ESqlError. A connection holds at most one of the two, since each way of opening closes what was
 * open first; the calls that serve both engines test FPg and fall through to SQLite. A query keeps
 * a reference to its connection and asks it for the engine at each Open or ExecSQL. On SQLite the
 * path is Prepare, Bind, then step: Open keeps the statement for Next and the field readers,
 * ExecSQL runs it to the end and finalises it. PostgreSQL reads hold a finished result and walk it
 * by row number.
 */
#include "storage/sql.h"

#include <sqlite3.h>

#include "base/text_utf.h"
#include "storage/pg_backend.h"

#include <cctype>

namespace vk {

namespace {

// Frees nothing: a caller holding a statement has to finalise it in a catch, after the message was
// copied here, as Open and ExecSQL do around Bind.
[[noreturn]] void Raise(sqlite3* db, int code) {
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw ESqlError(message, code);
}

// vk_contains_folded(needle, text, ...): SQLite's own LIKE and lower() fold ASCII letters only,
// so "ł" would never find "Ł". The texts are folded into one buffer per thread, so a row costs
// no allocation once the buffer has grown.
void ContainsFolded(sqlite3_context* context, int argc, sqlite3_value** argv) {
  const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  if (needle == nullptr) {
    sqlite3_result_null(context);
    return;
  }
  // An empty needle is found at position 0, so it matches at the first text that is not NULL.
  const std::string_view wanted(needle, static_cast<size_t>(sqlite3_value_bytes(argv[0])));
  thread_local std::string folded;
  for (int i = 1; i < argc; ++i) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[i]));
    if (text == nullptr) continue;
    FoldCaseInto(std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[i]))), folded);
    if (folded.find(wanted) != std::string::npos) {
      sqlite3_result_int(context, 1);
      return;
    }
  }
  sqlite3_result_int(context, 0);
}

[[noreturn]] void RaiseNotOpen() {
  throw ESqlError("database connection is not open", SQLITE_MISUSE);
}

void Bind(sqlite3* db, sqlite3_stmt* stmt, const std::vector<TSqlValue>& params) {
  const int declared = sqlite3_bind_parameter_count(stmt);
  // SQLite itself would run a statement with unbound parameters as NULL, so a short list is
  // refused here. A repeated name counts once: "VALUES (:a, :b, :a)" expects 2 values, not 3.
  if (static_cast<int>(params.size()) != declared) {
    throw ESqlError("statement expects " + std::to_string(declared) + " parameters, " +
                        std::to_string(params.size()) + " given",
                    SQLITE_RANGE);
  }
  // SQLite numbers named parameters by their first appearance in the text, so position i+1 is
  // exactly the i-th distinct name.
  for (size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const TSqlValue& v = params[i];
    if (std::holds_alternative<std::nullptr_t>(v)) {
      rc = sqlite3_bind_null(stmt, index);
    } else if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(stmt, index, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(stmt, index, *d);
    } else {
      const auto& s = std::get<std::string>(v);
      // SQLITE_TRANSIENT makes SQLite copy the text. Open leaves the statement alive after params
      // may be gone, so a borrowed pointer would dangle at the next step.
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) Raise(db, rc);
  }
}

// Prepares the one statement of sql; raises when text other than blanks and ";" follows it.
sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
  // Stays null when sql holds only blanks or a comment. The callers tell the cases apart: Open
  // raises, ExecSQL has nothing to do.
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) Raise(db, rc);
  // The tail begins after the first statement, so "DELETE FROM a; DELETE FROM b" is refused at the
  // second D before either runs. A comment after the ";" counts as further text too.
  for (const char* p = tail; p && p < sql.c_str() + sql.size(); ++p) {
    if (!std::isspace(static_cast<unsigned char>(*p)) && *p != ';') {
      sqlite3_finalize(stmt);
      throw ESqlError("only one statement may be run at a time", SQLITE_MISUSE);
    }
  }
  return stmt;
}

bool EqualsNoCase(const char* a, const std::string& b) {
  if (!a) return false;
  size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  // Both texts must end together: "id" against "id2" stops at i = 2 with one character left over,
  // so they differ.
  return a[i] == '\0' && i == b.size();
}

}  // namespace

bool ESqlError::Busy() const {
  // Extended codes keep the primary one in the low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xFF is 5, SQLITE_BUSY. The sign is tested as well because a negative code is not SQLite's,
  // yet its low byte could look like one (-251 gives 5).
  const int primary = FCode & 0xFF;
  return FCode > 0 && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// ---------------------------------------------------------------------------------------------

TSqlConnection::TSqlConnection() = default;

TSqlConnection::~TSqlConnection() {
  Close();
}

// The old connection is gone before the new one is tried, so a failure leaves this object closed.
void TSqlConnection::OpenPostgres(const TPgTarget& target) {
  Close();
  FPg = std::make_unique<TPgConnection>(target);
}

std::function<bool()> TSqlConnection::AnswersProbe() const {
  if (!FPg) return {};
  // The target is captured by value, so the probe touches nothing of this connection and may
  // outlive it or run on another thread.
  return [target = FPg->Target()] { return PgServerAnswers(target); };
}

void TSqlConnection::Open(const std::filesystem::path& fileName, bool create) {
  OpenWith(fileName, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
}

void TSqlConnection::OpenReadOnly(const std::filesystem::path& fileName) {
  OpenWith(fileName, SQLITE_OPEN_READONLY);
}

void TSqlConnection::OpenWith(const std::filesystem::path& fileName, int mode) {
  const std::filesystem::path file = fileName;  // may be File() itself
  Close();
  sqlite3* db = nullptr;
  const int flags = mode | SQLITE_OPEN_FULLMUTEX;
  const int rc = sqlite3_open_v2(PathToUtf8(file).c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that holds the message, so the text is copied
    // first and the handle closed after.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw ESqlError(message + " (" + PathToUtf8(file) + ")", rc);
  }
  // From here on error codes carry the extended detail, which is why Busy() masks them.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kDefaultBusyTimeoutMs);
  // SQLite knows added functions per connection, so this is repeated at each open; -1 accepts any
  // number of arguments.
  sqlite3_create_function_v2(db, kContainsFoldedFunction, -1,
                             SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                             ContainsFolded, nullptr, nullptr, nullptr);
  // Set only once the open succeeded: after a failure the connection is closed and File() still
  // names the earlier file.
  FDb = db;
  FFile = file;
}

// Keeps FFile, so Open(File()) can reopen the same database, and the test fault. Closing twice
// does no harm.
void TSqlConnection::Close() {
  FPg.reset();
  if (!FDb) return;
  // close_v2 defers the real close until queries that outlive the connection finalise.
  sqlite3_close_v2(FDb);
  FDb = nullptr;
}

void TSqlConnection::TakeOver(TSqlConnection& other) {
  // Without this test, Close would drop the very connection that is to be kept.
  if (&other == this) return;
  Close();
  FDb = other.FDb;
  // Ownership moves: left in place, the handle would be closed a second time by other's
  // destructor.
  other.FDb = nullptr;
  FPg = std::move(other.FPg);
  FFile = other.FFile;
}

// Does nothing on PostgreSQL or while closed. Opening a file sets the default again, so a
// different wait has to be set after each open.
void TSqlConnection::SetBusyTimeout(int milliseconds) {
  if (FDb) sqlite3_busy_timeout(FDb, milliseconds);
}

bool TSqlConnection::IsReadOnly() const {
  // SQLite falls back to reading only when a file asked for read-write is write-protected, so Open
  // succeeds and only this call shows it.
  return FDb && sqlite3_db_readonly(FDb, "main") == 1;
}

void TSqlConnection::SetFile(const std::filesystem::path& file) {
  std::filesystem::path copy = file;  // file may be a reference to FFile itself
  Close();
  FFile = std::move(copy);
}

// Stops at the first statement that fails; outside a transaction, those before it keep their
// effect. The test fault is not asked here, only in ExecSQL.
void TSqlConnection::Exec(const std::string& sql) {
  if (FPg) return FPg->Exec(sql);
  if (!FDb) RaiseNotOpen();
  char* err = nullptr;
  const int rc = sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string message = err ? err : sqlite3_errmsg(FDb);
    sqlite3_free(err);
    throw ESqlError(message, rc);
  }
}

int64_t TSqlConnection::LastInsertRowId() const {
  if (FPg) return FPg->LastInsertRowId();
  if (!FDb) RaiseNotOpen();
  // SQLite keeps one such id per connection, so read it before another insert on this connection
  // replaces it.
  return sqlite3_last_insert_rowid(FDb);
}

int64_t TSqlConnection::Changes() const {
  if (FPg) return FPg->Changes();
  if (!FDb) RaiseNotOpen();
  return sqlite3_changes64(FDb);
}

bool TSqlConnection::InTransaction() const {
  if (FPg) return FPg->InTransaction();
  // SQLite turns autocommit off at BEGIN and on again when the transaction ends. A closed
  // connection answers false instead of raising.
  return FDb && sqlite3_get_autocommit(FDb) == 0;
}

// ---------------------------------------------------------------------------------------------

TSqlQuery::TSqlQuery(TSqlConnection& connection) : FConn(connection) {}

TSqlQuery::~TSqlQuery() {
  Close();
}

// Finalising also ends the read a half-read SQLite statement keeps open. It does not touch FConn,
// so it works after the connection was closed. FEof is set so that the field readers raise instead
// of reading a released row.
void TSqlQuery::Close() {
  if (FStmt) sqlite3_finalize(FStmt);
  FStmt = nullptr;
  FPg.reset();
  FPgRow = 0;
  FEof = true;
}

namespace {

// A test fault asked before a write runs, on either engine.
void AskFault(const TSqlConnection& connection, const std::string& sql) {
  if (!connection.FaultForTests()) return;
  if (const int code = connection.FaultForTests()(sql)) {
    // Handled apart because -1 is no SQLite code with a text of its own, and the error has to
    // report ConnectionLost().
    if (code == kSqlFaultConnectionLost)
      throw ESqlError("connection to the database lost", code, true);
    throw ESqlError(sqlite3_errstr(code), code);
  }
}

}  // namespace

void TSqlQuery::Open(const std::string& sql, const std::vector<TSqlValue>& params) {
  Close();
  if (TPgConnection* pg = FConn.Postgres()) {
    FPg = pg->Run(sql, params);
    FPgRow = 0;
    FEof = FPg->Rows() == 0;
    return;
  }
  sqlite3* db = FConn.Handle();
  if (!db) RaiseNotOpen();
  sqlite3_stmt* stmt = Prepare(db, sql);
  if (!stmt) throw ESqlError("empty statement", SQLITE_MISUSE);
  try {
    Bind(db, stmt, params);
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
  // Handed over only after binding succeeded; until then the catch above frees it. From here Close
  // does, also when the first step in Next fails.
  FStmt = stmt;
  Next();
}

void TSqlQuery::ExecSQL(const std::string& sql, const std::vector<TSqlValue>& params) {
  Close();
  if (TPgConnection* pg = FConn.Postgres()) {
    AskFault(FConn, sql);
    pg->Run(sql, params);
    return;
  }
  sqlite3* db = FConn.Handle();
  if (!db) RaiseNotOpen();
  AskFault(FConn, sql);
  sqlite3_stmt* stmt = Prepare(db, sql);
  if (!stmt) return;  // only blanks or a comment: nothing to run
  int rc = SQLITE_OK;
  try {
    Bind(db, stmt, params);
    // A write with RETURNING gives rows, which are dropped; stepping on to SQLITE_DONE completes
    // the statement and, outside a transaction, its commit.
    do {
      rc = sqlite3_step(stmt);
    } while (rc == SQLITE_ROW);
    // Raised inside the try, so the message is read before the catch finalises the statement.
    if (rc != SQLITE_DONE) Raise(db, rc);
  } catch (...) {
    sqlite3_finalize(stmt);
    throw;
  }
  sqlite3_finalize(stmt);
}

void TSqlQuery::Next() {
  if (FPg) {
    // With 2 rows, the first Next moves FPgRow from 0 to 1 and the second to 2, which sets FEof;
    // further calls leave it there.
    if (!FEof && ++FPgRow >= FPg->Rows()) FEof = true;
    return;
  }
  if (!FStmt) {
    FEof = true;
    return;
  }
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) {
    FEof = false;
  } else if (rc == SQLITE_DONE) {
    FEof = true;
  } else {
    FEof = true;
    // Keep the message before finalising: finalize may reset it.
    std::string message = sqlite3_errmsg(FConn.Handle());
    Close();
    throw ESqlError(message, rc);
  }
}

// Call only while FPg is set. The FEof test covers an empty result too, so FPgRow names an
// existing row when this returns.
const TPgResult& TSqlQuery::PgRow(int index) const {
  if (FEof || index < 0 || index >= FPg->FieldCount())
    throw ESqlError("no current row or field index out of range", SQLITE_RANGE);
  return *FPg;
}

int TSqlQuery::FieldCount() const {
  if (FPg) return FPg->FieldCount();
  return FStmt ? sqlite3_column_count(FStmt) : 0;
}

// Needs an open statement but no current row, so names can be read from an empty result.
std::string TSqlQuery::FieldName(int index) const {
  if (FPg) {
    if (index < 0 || index >= FPg->FieldCount())
      throw ESqlError("field index out of range", SQLITE_RANGE);
    return FPg->FieldName(index);
  }
  if (!FStmt || index < 0 || index >= FieldCount())
    throw ESqlError("field index out of range", SQLITE_RANGE);
  const char* name = sqlite3_column_name(FStmt, index);
  return name ? name : "";
}

// When two columns share a name, the first one wins. The -1 for an unknown name makes the field
// readers raise if passed on.
int TSqlQuery::FieldIndex(const std::string& name) const {
  const int n = FieldCount();
  for (int i = 0; i < n; ++i) {
    if (FPg ? EqualsNoCase(FPg->FieldName(i).c_str(), name)
            : EqualsNoCase(sqlite3_column_name(FStmt, i), name))
      return i;
  }
  return -1;
}

TSqlValue TSqlQuery::Field(int index) const {
  if (FPg) return PgRow(index).Field(FPgRow, index);
  if (!FStmt || FEof || index < 0 || index >= FieldCount())
    throw ESqlError("no current row or field index out of range", SQLITE_RANGE);
  // The type is that of the value in this row, not of the declared column, so one column may give
  // different variants from row to row.
  switch (sqlite3_column_type(FStmt, index)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(FStmt, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(FStmt, index);
    // Text and blobs both arrive here as strings. The length is asked after the text, so it fits
    // the converted form and keeps embedded zero bytes.
    default: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
      const int len = sqlite3_column_bytes(FStmt, index);
      return std::string(text ? text : "", text ? static_cast<size_t>(len) : 0);
    }
  }
}

bool TSqlQuery::IsNull(int index) const {
  return std::holds_alternative<std::nullptr_t>(Field(index));
}

// On SQLite a NULL reads as an empty string; IsNull tells the two apart.
std::string TSqlQuery::AsString(int index) const {
  if (FPg) return PgRow(index).AsString(FPgRow, index);
  if (!FStmt || FEof || index < 0 || index >= FieldCount())
    throw ESqlError("no current row or field index out of range", SQLITE_RANGE);
  // SQLite's own text conversion, so numbers read as text look as SQLite prints them.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStmt, index));
  const int len = sqlite3_column_bytes(FStmt, index);
  return std::string(text ? text : "", text ? static_cast<size_t>(len) : 0);
}

int64_t TSqlQuery::AsInteger(int index) const {
  if (FPg) return PgRow(index).AsInteger(FPgRow, index);
  if (!FStmt || FEof || index < 0 || index >= FieldCount())
    throw ESqlError("no current row or field index out of range", SQLITE_RANGE);
  // SQLite converts here: NULL gives 0, 3.7 gives 3 and the text "12ab" gives 12, none of them an
  // error.
  return sqlite3_column_int64(FStmt, index);
}

double TSqlQuery::AsFloat(int index) const {
  if (FPg) return PgRow(index).AsFloat(FPgRow, index);
  if (!FStmt || FEof || index < 0 || index >= FieldCount())
    throw ESqlError("no current row or field index out of range", SQLITE_RANGE);
  return sqlite3_column_double(FStmt, index);
}

}  // namespace vk
