/*
 * Talks to PostgreSQL through libpq so that callers see the values, change counts and insert ids
 * they would get from SQLite. A statement's named parameters are rewritten to numbers once and
 * cached; its values are sent as text to a statement prepared on the session, and the answer is
 * wrapped in an object that owns it and converts each field on demand. Before a statement runs,
 * the connection is checked and, if broken, reopened, but a break inside a transaction blocks
 * further work until that transaction is ended. Failures surface as ESqlError, which separates a
 * lost connection from a refused statement. A build without libpq gets stubs whose connection
 * constructor throws.
 */
#include "storage/pg_backend.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifdef VK_HAVE_LIBPQ
#include <libpq-fe.h>
#endif

namespace vk {

namespace {

// ESqlError's code for every PostgreSQL failure; the SQLSTATE tells them apart.
constexpr int kPgErrorCode = 1;

// The cast matters because isalpha is undefined for negative char values. Bytes from 0x80 up count
// as letters, so a UTF-8 name is read whole.
bool IsNameStart(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

bool IsNameChar(char c) {
  return IsNameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

// Skips leading white space and ignores the case of sql, but word itself must be given in
// capitals. The character after the word must not continue a name: "begin;" matches BEGIN,
// "BEGINNING" does not.
bool StartsWithWord(const std::string& sql, const char* word) {
  size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  const size_t n = std::strlen(word);
  if (sql.size() - i < n) return false;
  for (size_t k = 0; k < n; ++k) {
    if (std::toupper(static_cast<unsigned char>(sql[i + k])) != word[k]) return false;
  }
  return i + n == sql.size() || !IsNameChar(sql[i + n]);
}

// SQLite's own rendering of a REAL as text, so that both engines print amounts alike.
std::string SqliteRealText(double value) {
  char buffer[64];
  // The "!" keeps a decimal point in the result, so 5 prints as "5.0" rather than "5".
  sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", value);
  return buffer;
}

// SQLite's reading of text as an integer: the leading number, truncated; 0 when there is none.
int64_t SqliteTextToInteger(const char* text) {
  char* end = nullptr;
  const long long n = std::strtoll(text, &end, 10);
  // strtoll stops at the point or exponent, so the number is read again as a double and truncated:
  // "12.7" gives 12, and "1e3" gives 1000 where strtoll alone gives 1.
  if (end && (*end == '.' || *end == 'e' || *end == 'E')) {
    return static_cast<int64_t>(std::strtod(text, nullptr));
  }
  return n;
}

}  // namespace

// Walks the text once, copying whole every stretch in which a colon, @ or $ is not a parameter,
// and replacing names elsewhere. "a = :x OR b = :y OR c = :x" becomes "a = $1 OR b = $2 OR c = $1"
// with count 2, so the caller supplies two values, x first.
std::string PgNumberedParameters(const std::string& sql, int& count) {
  std::string out;
  out.reserve(sql.size() + 8);
  std::vector<std::string> names;
  const size_t n = sql.size();
  size_t i = 0;
  // Copies from the current position up to end and moves there, so the branches that use it must
  // not advance i themselves.
  const auto copyUntil = [&](size_t end) {
    out.append(sql, i, end - i);
    i = end;
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside stays inside.
      size_t j = i + 1;
      while (j < n) {
        if (sql[j] == c) {
          if (j + 1 < n && sql[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j stands on the closing quote, or at n when the literal is never closed; min keeps the
      // copy inside the text in that case.
      copyUntil(std::min(n, j + 1));
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      const size_t j = sql.find('\n', i);
      copyUntil(j == std::string::npos ? n : j);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t j = sql.find("*/", i + 2);
      copyUntil(j == std::string::npos ? n : j + 2);
    } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
      // Both colons are taken together; otherwise the second one in "x::int" would start a
      // parameter named int.
      copyUntil(i + 2);
    } else if (c == '$' && i + 1 < n && sql[i + 1] == '$') {
      const size_t close = sql.find("$$", i + 2);
      // An unclosed body is copied to the end of the text and left for the server to judge.
      copyUntil(close == std::string::npos ? n : close + 2);
    } else if ((c == ':' || c == '@' || c == '$') && i + 1 < n && IsNameStart(sql[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsNameChar(sql[j])) ++j;
      if (c == '$' && j < n && sql[j] == '$') {
        // $tag$ ... $tag$ quotes a body.
        const std::string tag = sql.substr(i, j - i + 1);
        // The search uses the whole tag with both its dollar signs, so a "$$" or a different tag
        // inside the body does not end it.
        const size_t close = sql.find(tag, j + 1);
        copyUntil(close == std::string::npos ? n : close + tag.size());
        continue;
      }
      const std::string name = sql.substr(i + 1, j - i - 1);
      // The position in names is the parameter's number less one. The linear search keeps the
      // order of first appearance, which is the order Run expects its values in.
      size_t number = 0;
      while (number < names.size() && names[number] != name) ++number;
      if (number == names.size()) names.push_back(name);
      out += '$';
      out += std::to_string(number + 1);
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  count = static_cast<int>(names.size());
  return out;
}

// Class 08 holds the connection exceptions; the three 57P states report a server that is shutting
// down, has crashed or is not accepting connections yet. An empty state gives false, so Check also
// looks at libpq's own connection status.
bool IsConnectionLostState(const std::string& sqlState) {
  return sqlState.starts_with("08") || sqlState == "57P01" || sqlState == "57P02" ||
         sqlState == "57P03";
}

std::string DefaultSslMode(const std::string& host) {
  // A leading "/" is a socket folder and a leading "@" an abstract socket; neither leaves the
  // machine, so there is no host name for a certificate to prove.
  if (host.empty() || host.front() == '/' || host.front() == '@') return "prefer";
  return "verify-full";
}

// ---------------------------------------------------------------------------------------------

#ifdef VK_HAVE_LIBPQ

bool PostgresSupported() {
  return true;
}

// Takes ownership of result, which the destructor clears. Each column's type is looked up once
// here, by the type's fixed object id, and types not listed, such as dates, are handed on as text.
TPgResult::TPgResult(pg_result* result) : FResult(result) {
  const int columns = PQnfields(FResult);
  FKinds.reserve(columns);
  for (int c = 0; c < columns; ++c) {
    switch (PQftype(FResult, c)) {
      case 16:  // bool
        FKinds.push_back(TKind::Bool);
        break;
      case 20:  // int8
      case 21:  // int2
      case 23:  // int4
      case 26:  // oid
        FKinds.push_back(TKind::Integer);
        break;
      case 700:  // float4
      case 701:  // float8
        FKinds.push_back(TKind::Float);
        break;
      case 1700:  // numeric (what SUM of integers gives)
        FKinds.push_back(TKind::Numeric);
        break;
      default:
        FKinds.push_back(TKind::Text);
    }
  }
}

TPgResult::~TPgResult() {
  PQclear(FResult);
}

int TPgResult::Rows() const {
  return PQntuples(FResult);
}

int TPgResult::FieldCount() const {
  return PQnfields(FResult);
}

std::string TPgResult::FieldName(int column) const {
  const char* name = PQfname(FResult, column);
  return name ? name : "";
}

bool TPgResult::IsNull(int row, int column) const {
  return PQgetisnull(FResult, row, column) == 1;
}

// column is not checked, so it must lie between 0 and FieldCount() - 1.
TPgResult::TKind TPgResult::Kind(int column) const {
  return FKinds[static_cast<size_t>(column)];
}

// Parses the server's text form, since ExecPrepared asks for results as text. NULL must be tested
// first because libpq returns an empty string for it, which would otherwise read as 0 or "".
TSqlValue TPgResult::Field(int row, int column) const {
  if (IsNull(row, column)) return nullptr;
  const char* text = PQgetvalue(FResult, row, column);
  switch (Kind(column)) {
    case TKind::Integer:
      return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    case TKind::Float:
      return std::strtod(text, nullptr);
    case TKind::Numeric:
      // A numeric column can hold whole or fractional values, so the choice is made per value:
      // "150" becomes the integer 150, "12.50" the double 12.5, and the N catches "NaN".
      if (std::strpbrk(text, ".eEN")) return std::strtod(text, nullptr);
      return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
    case TKind::Bool:
      return int64_t{text[0] == 't' ? 1 : 0};
    case TKind::Text:
      break;
  }
  return std::string(text, static_cast<size_t>(PQgetlength(FResult, row, column)));
}

// Fractional values are parsed and printed again instead of passing on the server's spelling: a
// float8 sent as "5" reads "5.0" and a numeric "12.50" reads "12.5", while a numeric "150" stays
// "150". NULL gives an empty string.
std::string TPgResult::AsString(int row, int column) const {
  if (IsNull(row, column)) return {};
  const char* text = PQgetvalue(FResult, row, column);
  switch (Kind(column)) {
    case TKind::Float:
      return SqliteRealText(std::strtod(text, nullptr));
    case TKind::Numeric:
      if (std::strpbrk(text, ".eEN")) return SqliteRealText(std::strtod(text, nullptr));
      break;
    case TKind::Bool:
      return text[0] == 't' ? "1" : "0";
    case TKind::Integer:
    case TKind::Text:
      break;
  }
  return std::string(text, static_cast<size_t>(PQgetlength(FResult, row, column)));
}

int64_t TPgResult::AsInteger(int row, int column) const {
  if (IsNull(row, column)) return 0;
  const char* text = PQgetvalue(FResult, row, column);
  // The server sends booleans as "t" and "f", which a number parser would read as 0 both times.
  if (Kind(column) == TKind::Bool) return text[0] == 't' ? 1 : 0;
  return SqliteTextToInteger(text);
}

double TPgResult::AsFloat(int row, int column) const {
  if (IsNull(row, column)) return 0.0;
  const char* text = PQgetvalue(FResult, row, column);
  if (Kind(column) == TKind::Bool) return text[0] == 't' ? 1.0 : 0.0;
  return std::strtod(text, nullptr);
}

// ---------------------------------------------------------------------------------------------

namespace {

// What libpq says when the server answered but refused the login or the database: retrying the
// same connection later will not help, so it is not a lost connection.
bool IsRefusal(const std::string& message) {
  // The wording is searched because a failed connection attempt leaves no result from which a
  // SQLSTATE could be read.
  for (const char* text : {"authentication failed", "does not exist", "pg_hba.conf",
                           "password is required", "permission denied", "certificate"}) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

// libpq ends its messages with a line break, which would otherwise land in the exception text. A
// null pointer gives an empty string.
std::string Trimmed(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Without a processor of its own libpq prints notices to stderr, for example the warning for a
// ROLLBACK sent when no transaction is open, as happens after a reconnection.
void IgnoreNotice(void*, const char*) {}

// The session settings every connection (and reconnection) of target starts with.
std::string SessionOptions(const TPgTarget& target) {
  std::string options;
  // A limit of zero or less is left out, so the server's own setting applies. Limits of 30000 and
  // 5000 give "-c statement_timeout=30000 -c lock_timeout=5000".
  if (target.statementTimeoutMs > 0)
    options += "-c statement_timeout=" + std::to_string(target.statementTimeoutMs);
  if (target.lockTimeoutMs > 0)
    options += (options.empty() ? "" : " ") + std::string("-c lock_timeout=") +
               std::to_string(target.lockTimeoutMs);
  return options;
}

// libpq's connection keywords for a target, kept alive with their values.
class TConnectParams {
 public:
  explicit TConnectParams(const TPgTarget& target)
      : FPort(std::to_string(target.port)),
        FTimeout(std::to_string(target.connectTimeoutSeconds)),
        FSslMode(target.sslmode.empty() ? DefaultSslMode(target.host) : target.sslmode),
        FOptions(SessionOptions(target)) {
    Add("host", target.host);
    Add("port", FPort);
    Add("dbname", target.dbname);
    Add("user", target.user);
    Add("password", target.password);
    Add("sslmode", FSslMode);
    Add("connect_timeout", FTimeout);
    // A server that stops answering shows as a broken connection within seconds instead of a
    // statement that waits for ever: keepalives on an idle connection, and a limit on how long
    // sent data may stay unacknowledged (tcp_user_timeout: Linux only, ignored elsewhere).
    Add("keepalives", "1");
    // By keepalives alone, a silent peer is noticed after about 10 + 3 * 3 = 19 seconds: the first
    // probe goes out after 10 idle seconds, and three may go unanswered 3 seconds apart.
    Add("keepalives_idle", "10");
    Add("keepalives_interval", "3");
    Add("keepalives_count", "3");
    Add("tcp_user_timeout", "15000");
    Add("options", FOptions);
    Add("client_encoding", "UTF8");
    Add("application_name", "varnel-kasjer");
    // libpq finds the end of both arrays by a null key, so this pair must come last.
    FKeys.push_back(nullptr);
    FValues.push_back(nullptr);
  }
  const char* const* Keys() const { return FKeys.data(); }
  const char* const* Values() const { return FValues.data(); }

 private:
  // value must outlive the object: a field of the target, of this object, or a literal.
  void Add(const char* key, const std::string& value) {
    // An empty value is omitted so that libpq falls back to its own default for that keyword.
    if (!value.empty()) Add(key, value.c_str());
  }
  void Add(const char* key, const char* value) {
    FKeys.push_back(key);
    FValues.push_back(value);
  }

  // These strings own the text that FValues points into, so they must not change once the
  // constructor has added them.
  std::string FPort;
  std::string FTimeout;
  std::string FSslMode;
  std::string FOptions;
  std::vector<const char*> FKeys;
  std::vector<const char*> FValues;
};

}  // namespace

bool PgServerAnswers(const TPgTarget& target) {
  const TConnectParams params(target);
  // Refused parameters are no absent server: the real attempt says what is wrong with them.
  const PGPing ping = PQpingParams(params.Keys(), params.Values(), 0);
  // A server that rejects connections, for instance while it is starting up, counts as not
  // answering.
  return ping == PQPING_OK || ping == PQPING_NO_ATTEMPT;
}

TPgConnection::TPgConnection(const TPgTarget& target) : FTarget(target) {
  const TConnectParams params(target);
  FConn = PQconnectdbParams(params.Keys(), params.Values(), 0);
  // libpq returns null only when it cannot allocate the connection object; any other failure comes
  // back as an object with a bad status.
  if (!FConn) throw ESqlError("out of memory connecting to PostgreSQL", kPgErrorCode, true);
  if (PQstatus(FConn) != CONNECTION_OK) {
    // The message is copied before PQfinish frees it. The connection has to be closed here because
    // the destructor does not run when the constructor throws.
    const std::string message = Trimmed(PQerrorMessage(FConn));
    PQfinish(FConn);
    FConn = nullptr;
    // A refusal is raised as not lost, with state 28000, so a caller that retries lost connections
    // does not keep repeating a bad login; anything else gets 08001.
    throw ESqlError(message, kPgErrorCode, !IsRefusal(message),
                    IsRefusal(message) ? "28000" : "08001");
  }
  PQsetNoticeProcessor(FConn, IgnoreNotice, nullptr);
}

TPgConnection::~TPgConnection() {
  if (FConn) PQfinish(FConn);
}

bool TPgConnection::InTransaction() const {
  // After a break libpq no longer reports a transaction, yet the caller's is still open from its
  // own point of view until it sends ROLLBACK or BEGIN.
  if (FLostInTransaction) return true;
  const PGTransactionStatusType status = PQtransactionStatus(FConn);
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

int TPgConnection::BackendPid() const {
  return PQbackendPID(FConn);
}

void TPgConnection::RaiseConnectionError(const std::string& what) {
  const std::string message = Trimmed(PQerrorMessage(FConn));
  throw ESqlError(what + (message.empty() ? "" : ": " + message), kPgErrorCode, true, "08006");
}

// sql is examined only for its first word. After a break inside a transaction, a SELECT or INSERT
// throws without touching the connection, while ROLLBACK clears the flag, reconnects and then runs
// harmlessly on the new session.
void TPgConnection::EnsureConnected(const std::string& sql) {
  if (FLostInTransaction) {
    // The server dropped the transaction with the connection; ending it is all that is left.
    if (StartsWithWord(sql, "ROLLBACK") || StartsWithWord(sql, "BEGIN") ||
        StartsWithWord(sql, "START")) {
      FLostInTransaction = false;
    } else {
      throw ESqlError("the connection to the database broke inside a transaction", kPgErrorCode,
                      true, "08006");
    }
  }
  if (PQstatus(FConn) == CONNECTION_OK) return;
  FPrepared.clear();  // they belonged to the session that broke
  // PQreset reopens the same connection object with its original parameters, so the time-outs
  // passed as session options hold again.
  PQreset(FConn);
  if (PQstatus(FConn) != CONNECTION_OK) RaiseConnectionError("no connection to the database");
  PQsetNoticeProcessor(FConn, IgnoreNotice, nullptr);
}

// Hands a successful result back to the caller, who must clear it or wrap it in TPgResult; a
// failed one is cleared here before the throw. A null result is accepted and treated as a lost
// connection.
pg_result* TPgConnection::Check(pg_result* result) {
  const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_EMPTY_QUERY) {
    return result;
  }
  std::string state;
  std::string message;
  if (result) {
    const char* s = PQresultErrorField(result, PG_DIAG_SQLSTATE);
    state = s ? s : "";
    // State and message are copied first because both pointers belong to the result that is
    // cleared next.
    message = Trimmed(PQresultErrorMessage(result));
    PQclear(result);
  }
  if (message.empty()) message = Trimmed(PQerrorMessage(FConn));
  if (message.empty()) message = "PostgreSQL statement failed";
  const bool lost = !result || PQstatus(FConn) == CONNECTION_BAD || IsConnectionLostState(state);
  // A break noticed by libpq itself carries no SQLSTATE, so 08006 is filled in; a state sent by
  // the server is kept.
  throw ESqlError(message, kPgErrorCode, lost, state.empty() && lost ? "08006" : state);
}

void TPgConnection::NoteWrite(pg_result* result) {
  // As SQLite counts changes: only the writes, a read leaves the count of the last write.
  const char* command = PQcmdStatus(result);
  if (!command) return;
  for (const char* write : {"INSERT", "UPDATE", "DELETE"}) {
    if (std::strncmp(command, write, std::strlen(write)) == 0) {
      // For the command tag "INSERT 0 3" PQcmdTuples gives "3". An UPDATE that matches nothing
      // sets the count to 0.
      FChanges = std::atoll(PQcmdTuples(result));
      return;
    }
  }
}

void TPgConnection::Exec(const std::string& sql) {
  // Must be read before the statement runs: once the connection is broken libpq's transaction
  // status is unknown, which InTransaction reports as false.
  const bool wasInTransaction = InTransaction();
  EnsureConnected(sql);
  try {
    // With several statements in sql, PQexec returns the result of the last one only, so the
    // change count covers just that one.
    pg_result* result = Check(PQexec(FConn, sql.c_str()));
    NoteWrite(result);
    PQclear(result);
  } catch (const ESqlError& e) {
    // A ROLLBACK that fails with the connection leaves the flag clear: the server has dropped the
    // transaction anyway, and the next statement may reconnect.
    if (e.ConnectionLost() && wasInTransaction && !StartsWithWord(sql, "ROLLBACK"))
      FLostInTransaction = true;
    throw;
  }
}

pg_result* TPgConnection::ExecPrepared(const std::string& text,
                                       const std::vector<unsigned int>& types,
                                       const std::vector<const char*>& values) {
  // The types are part of the key because they are fixed when a statement is prepared: the same
  // text with an integer parameter ends in "\n20", with a string or NULL in "\n0", and each gets
  // its own prepared statement.
  std::string key = text;
  for (const unsigned int type : types) {
    key += '\n';
    key += std::to_string(type);
  }
  const int count = static_cast<int>(types.size());
  for (int attempt = 0;; ++attempt) {
    auto found = FPrepared.find(key);
    if (found == FPrepared.end()) {
      std::string name = "vk_";
      // The counter only grows, even across reconnections and re-preparing, so a new name cannot
      // clash with one still held by the session.
      name += std::to_string(++FPreparedCount);
      // Check throws when preparing fails, so only statements the server accepted enter FPrepared.
      PQclear(Check(PQprepare(FConn, name.c_str(), text.c_str(), count, types.data())));
      found = FPrepared.emplace(key, name).first;
    }
    pg_result* result =
        PQexecPrepared(FConn, found->second.c_str(), count, values.data(), nullptr, nullptr, 0);
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (result && !state) return result;
    // Prepared anew at the next call, whatever went wrong.
    FPrepared.erase(found);
    // A table another desk changed (a column added by an upgrade) makes the server refuse a
    // plan whose rows changed shape; outside a transaction nothing is lost by asking again.
    const bool replanned = state && std::string_view(state) == "0A000";
    // One repeat at most. Inside a transaction the error has already aborted it, so the failed
    // result goes back for Check to raise.
    if (!replanned || attempt > 0 || InTransaction()) return result;
    PQclear(result);
  }
}

std::unique_ptr<TPgResult> TPgConnection::Run(const std::string& sql,
                                              const std::vector<TSqlValue>& params) {
  auto found = FNumbered.find(sql);
  if (found == FNumbered.end()) {
    int count = 0;
    std::string numbered = PgNumberedParameters(sql, count);
    found = FNumbered.emplace(sql, std::make_pair(std::move(numbered), count)).first;
  }
  const auto& [text, declared] = found->second;
  // Checked before anything is sent, because ExecPrepared passes the server as many values as
  // there are in params.
  if (static_cast<int>(params.size()) != declared) {
    throw ESqlError("statement expects " + std::to_string(declared) + " parameters, " +
                        std::to_string(params.size()) + " given",
                    SQLITE_RANGE);
  }
  // Sized in advance and never grown, so the c_str pointers kept in values stay valid until the
  // statement has run.
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  std::vector<unsigned int> types(params.size(), 0);
  for (size_t i = 0; i < params.size(); ++i) {
    const TSqlValue& v = params[i];
    if (const auto* number = std::get_if<int64_t>(&v)) {
      texts[i] = std::to_string(*number);
      types[i] = 20;  // int8
    } else if (const auto* real = std::get_if<double>(&v)) {
      char buffer[40];
      // Seventeen significant digits are enough for the server to get back exactly the same
      // double.
      std::snprintf(buffer, sizeof buffer, "%.17g", *real);
      texts[i] = buffer;
      types[i] = 701;  // float8
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      texts[i] = *s;  // the server infers the type from where the parameter stands
    } else {
      // The null pointer already in values is how libpq is told of NULL; type 0 leaves the type to
      // the server.
      continue;  // NULL
    }
    values[i] = texts[i].c_str();
  }

  const bool wasInTransaction = InTransaction();
  EnsureConnected(sql);
  pg_result* raw = nullptr;
  try {
    raw = Check(ExecPrepared(text, types, values));
  } catch (const ESqlError& e) {
    if (e.ConnectionLost() && wasInTransaction && !StartsWithWord(sql, "ROLLBACK"))
      FLostInTransaction = true;
    throw;
  }
  // From here result owns raw, which stays readable through the plain pointer as long as result
  // lives.
  auto result = std::make_unique<TPgResult>(raw);
  NoteWrite(raw);
  const char* command = PQcmdStatus(raw);
  // An INSERT without RETURNING has no rows and one that returns several is ambiguous; both leave
  // the previous id in place, as does any UPDATE or DELETE.
  if (command && std::strncmp(command, "INSERT", 6) == 0 && result->Rows() == 1 &&
      result->FieldCount() >= 1) {
    FLastInsertId = result->AsInteger(0, 0);
  }
  return result;
}

#else  // without libpq

bool PostgresSupported() {
  return false;
}

namespace {
// Being marked noreturn lets Run below end without returning a value.
[[noreturn]] void RaiseUnsupported() {
  throw ESqlError("this build of the program cannot connect to PostgreSQL", kPgErrorCode);
}
}  // namespace

TPgResult::TPgResult(pg_result* result) : FResult(result) {}
TPgResult::~TPgResult() = default;
int TPgResult::Rows() const {
  return 0;
}
int TPgResult::FieldCount() const {
  return 0;
}
std::string TPgResult::FieldName(int) const {
  return {};
}
bool TPgResult::IsNull(int, int) const {
  return true;
}
TSqlValue TPgResult::Field(int, int) const {
  return nullptr;
}
std::string TPgResult::AsString(int, int) const {
  return {};
}
int64_t TPgResult::AsInteger(int, int) const {
  return 0;
}
double TPgResult::AsFloat(int, int) const {
  return 0.0;
}

bool PgServerAnswers(const TPgTarget&) {
  return false;
}
// Since this always throws, no connection object ever exists in such a build; the other members
// are there so that callers compile and link unchanged.
TPgConnection::TPgConnection(const TPgTarget& target) : FTarget(target) {
  RaiseUnsupported();
}
TPgConnection::~TPgConnection() = default;
void TPgConnection::Exec(const std::string&) {
  RaiseUnsupported();
}
std::unique_ptr<TPgResult> TPgConnection::Run(const std::string&, const std::vector<TSqlValue>&) {
  RaiseUnsupported();
}
bool TPgConnection::InTransaction() const {
  return false;
}
int TPgConnection::BackendPid() const {
  return 0;
}

#endif

}  // namespace vk
