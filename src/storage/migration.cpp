#include "storage/migration.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/format.h"
#include "model/calculating.h"
#include "storage/dao.h"
#include "storage/serial_index.h"
#include "storage/sql.h"

namespace vk {

namespace {

// At most this many parameters in one INSERT. A server takes several hundred rows' worth in one
// round trip, well inside its limit; SQLite has no round trips to save but looks each named
// parameter up by a walk along the others, so a long list costs it more than it saves.
constexpr size_t kParamsPerServerStatement = 900;
constexpr size_t kParamsPerSqliteStatement = 48;

std::string Lower(std::string text) {
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Quoting makes PostgreSQL take the name in its exact case, which is why each side's own spelling
// of a column has to be kept.
std::string Quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// The column names of a table, or nothing when the connection has no such table.
std::optional<std::vector<std::string>> ColumnsOf(TSqlConnection& connection,
                                                  const std::string& table) {
  try {
    TSqlQuery query(connection);
    // The condition is false for every row, so the query yields the column names without reading
    // data.
    query.Open("SELECT * FROM " + Quoted(table) + " WHERE 1 = 0");
    std::vector<std::string> names;
    for (int i = 0; i < query.FieldCount(); ++i) names.push_back(query.FieldName(i));
    query.Close();
    return names;
  } catch (const ESqlError&) {
    // A failing SELECT is taken to mean that the table is absent; the caller decides whether that
    // is an error.
    return std::nullopt;
  }
}

// First column of the first row, with 0 for no row or NULL. MAX(id) of an empty table is NULL, so
// "MAX(id) + 1" starts the new ids at 1.
int64_t SelectInteger(TSqlConnection& connection, const std::string& sql) {
  TSqlQuery query(connection);
  query.Open(sql);
  const int64_t value = query.Eof() || query.IsNull(0) ? 0 : query.AsInteger(0);
  query.Close();
  return value;
}

// Reads an id whichever type the engine returned it in: a double loses its fraction, text must
// begin with a number or std::stoll throws, and NULL or another type gives 0. Callers that must
// keep a NULL test for it first.
int64_t AsId(const TSqlValue& value) {
  if (const auto* i = std::get_if<int64_t>(&value)) return *i;
  if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
  if (const auto* s = std::get_if<std::string>(&value)) return std::stoll(*s);
  return 0;
}

// The columns both sides of one table have, under each side's own spelling (an engine may fold
// unquoted names to lower case).
struct TColumnPair {
  // Parallel lists: source[i] and target[i] are the same column. Copy selects in the order of
  // source and inserts in the order of target, so position i also addresses the value in the row.
  std::vector<std::string> source;
  std::vector<std::string> target;
  // Position of a column in the row, -1 when one side lacks it.
  int Index(const std::string& name) const {
    const std::string wanted = Lower(name);
    for (size_t i = 0; i < source.size(); ++i)
      if (Lower(source[i]) == wanted) return static_cast<int>(i);
    return -1;
  }
};

// Pairs names without regard to case, in the source's order. A column only one side has is
// dropped: its source values are not copied, and on the target it is left to the column's default.
TColumnPair MatchColumns(const std::vector<std::string>& source,
                         const std::vector<std::string>& target) {
  TColumnPair pair;
  for (const std::string& s : source) {
    for (const std::string& t : target) {
      if (Lower(s) != Lower(t)) continue;
      pair.source.push_back(s);
      pair.target.push_back(t);
      break;
    }
  }
  return pair;
}

// Rows of one table sent to the target several at a time.
class TBatchInsert {
 public:
  // Rows per statement are the parameter budget divided by the column count: with 8 columns, 900 /
  // 8 = 112 rows for a server and 48 / 8 = 6 for SQLite. The inner max avoids dividing by zero,
  // the outer one still sends a table wider than the budget one row at a time.
  TBatchInsert(TSqlConnection& target, const std::string& table,
               const std::vector<std::string>& columns)
      : FTarget(target), FTable(table), FColumns(columns) {
    const size_t budget =
        target.IsPostgres() ? kParamsPerServerStatement : kParamsPerSqliteStatement;
    FRowsPerStatement = std::max<size_t>(1, budget / std::max<size_t>(1, columns.size()));
  }

  // The row must hold one value per column, in column order, because the values of all waiting
  // rows are joined into one flat parameter list.
  void Add(std::vector<TSqlValue> row) {
    for (TSqlValue& v : row) FParams.push_back(std::move(v));
    if (++FRows == FRowsPerStatement) Flush();
  }

  // Sends the waiting rows. The caller has to call it once after the last Add, since there is no
  // destructor to send a partly filled batch.
  void Flush() {
    if (FRows == 0) return;
    // The text depends only on the row count, so full batches reuse it; it is built again when the
    // count differs, as for a shorter last batch.
    if (FRows != FPreparedRows) {
      FSql = Statement(FRows);
      FPreparedRows = FRows;
    }
    TSqlQuery query(FTarget);
    query.ExecSQL(FSql, FParams);
    FParams.clear();
    FRows = 0;
  }

 private:
  std::string Statement(size_t rows) const {
    std::string sql = "INSERT INTO " + Quoted(FTable) + " (";
    for (size_t c = 0; c < FColumns.size(); ++c) sql += (c ? ", " : "") + Quoted(FColumns[c]);
    sql += ") VALUES ";
    size_t n = 0;
    for (size_t r = 0; r < rows; ++r) {
      sql += r ? ", (" : "(";
      // The counter runs on across rows, giving every value its own name. Two rows of two columns
      // become "(:p0, :p1), (:p2, :p3)", so the order of first appearance matches the order of
      // FParams.
      for (size_t c = 0; c < FColumns.size(); ++c) sql += (c ? ", :p" : ":p") + std::to_string(n++);
      sql += ")";
    }
    return sql;
  }

  TSqlConnection& FTarget;
  std::string FTable;
  std::vector<std::string> FColumns;
  size_t FRowsPerStatement = 1;
  size_t FRows = 0;
  size_t FPreparedRows = 0;
  std::string FSql;
  std::vector<TSqlValue> FParams;
};

// Changes a row before it goes (new ids); false leaves the row out.
using TRowChange = std::function<bool(std::vector<TSqlValue>& row)>;

class TMigration {
 public:
  TMigration(TSqlConnection& source, TSqlConnection& target, const TMigrationOptions& options)
      : FSource(source), FTarget(target), FOptions(options) {}

  TMigrationResult Run();

 private:
  struct TTable {
    std::string name;
    TColumnPair columns;
    bool inTarget = false;
  };

  const TTable* Table(const std::string& name) const {
    for (const TTable& t : FTables)
      if (t.name == name) return &t;
    return nullptr;
  }
  void Prepare();
  int64_t Copy(const std::string& table, const TRowChange& change);
  void CopyGroups();
  void CopyUsers();
  void CopyReports();
  void CopyChanges();
  void CopySuspects();
  void CopySpoolKeys();
  void SetSequencesPastIds();

  // An id that is not in the map comes back unchanged, so references stay right when the ids were
  // kept and the map is empty.
  static int64_t Mapped(const std::unordered_map<int64_t, int64_t>& map, int64_t id) {
    const auto found = map.find(id);
    return found == map.end() ? id : found->second;
  }

  TSqlConnection& FSource;
  TSqlConnection& FTarget;
  const TMigrationOptions& FOptions;
  TMigrationResult FResult;
  std::vector<TTable> FTables;
  // Old source id to new target id, filled only when ids are renumbered.
  std::unordered_map<int64_t, int64_t> FUsers, FReports, FChanges;
};

void TMigration::Prepare() {
  // The program's tables, parents first; a table one side lacks (an older file) is left out.
  for (const char* name :
       {"rt_groups", "users", "reports", "report_details", "report_changes", "report_change_items",
        "report_serials", "report_serials_recent", "suspect_serials", "spool_keys"}) {
    const std::optional<std::vector<std::string>> source = ColumnsOf(FSource, name);
    if (!source) continue;
    const std::optional<std::vector<std::string>> target = ColumnsOf(FTarget, name);
    if (!target)
      throw std::runtime_error(std::string("the target database has no table ") + name +
                               ": its structure was not created");
    FTables.push_back({name, MatchColumns(*source, *target), true});
  }
  if (!Table("reports") || !Table("users"))
    throw std::runtime_error("the source is not a report database (no reports or users table)");
}

// Streams one table to the target and returns the number of rows handed over; a table the source
// lacks gives 0. An empty change copies each row as it is. Sorting by rowid requires the source to
// be SQLite.
int64_t TMigration::Copy(const std::string& table, const TRowChange& change) {
  const TTable* t = Table(table);
  if (!t) return 0;
  const int64_t total = SelectInteger(FSource, "SELECT COUNT(*) FROM " + Quoted(table));
  TBatchInsert insert(FTarget, table, t->columns.target);
  std::string select = "SELECT ";
  for (size_t c = 0; c < t->columns.source.size(); ++c)
    select += (c ? ", " : "") + Quoted(t->columns.source[c]);
  // In the order the rows were written: ids that are new keep that order.
  select += " FROM " + Quoted(table) + " ORDER BY rowid";
  TSqlQuery query(FSource);
  query.Open(select);
  int64_t done = 0, copied = 0;
  for (; !query.Eof(); query.Next()) {
    std::vector<TSqlValue> row;
    row.reserve(t->columns.source.size());
    for (int c = 0; c < query.FieldCount(); ++c) row.push_back(query.Field(c));
    if (!change || change(row)) {
      insert.Add(std::move(row));
      ++copied;
    } else {
      ++FResult.skipped[table];
    }
    // Counts rows read, including those left out. With 25000 rows progress is called at 10000 and
    // 20000, then once more after the last batch with 25000.
    if (++done % 10000 == 0 && FOptions.progress) FOptions.progress(table, done, total);
  }
  query.Close();
  insert.Flush();
  if (FOptions.progress) FOptions.progress(table, done, total);
  FResult.copied[table] = copied;
  return copied;
}

// Groups keep their ids, so the users' group references need no mapping. A group whose id the
// target already has is skipped, and the target's own row stands.
void TMigration::CopyGroups() {
  std::set<int64_t> present;
  {
    TSqlQuery query(FTarget);
    query.Open("SELECT id FROM rt_groups");
    for (; !query.Eof(); query.Next()) present.insert(query.AsInteger(0));
    query.Close();
  }
  const int id = Table("rt_groups") ? Table("rt_groups")->columns.Index("id") : -1;
  Copy("rt_groups", [&](std::vector<TSqlValue>& row) {
    return id < 0 || !present.contains(AsId(row[static_cast<size_t>(id)]));
  });
}

void TMigration::CopyUsers() {
  // Ids are kept only for a target without users and without append; otherwise an old id could
  // collide with an existing one.
  const bool keep = !FOptions.append && SelectInteger(FTarget, "SELECT COUNT(*) FROM users") == 0;
  int64_t next = SelectInteger(FTarget, "SELECT MAX(id) FROM users") + 1;
  const int id = Table("users")->columns.Index("id");
  Copy("users", [&](std::vector<TSqlValue>& row) {
    if (keep || id < 0) return true;
    const int64_t old = AsId(row[static_cast<size_t>(id)]);
    FUsers[old] = next;
    FResult.userIds[old] = next;
    // Counted here rather than asked of the table, because rows still waiting in the batch would
    // not show in MAX(id). With a highest target id of 7, source user 3 becomes 8 and the next one
    // 9.
    row[static_cast<size_t>(id)] = next++;
    return true;
  });
}

void TMigration::CopyReports() {
  const int64_t held = SelectInteger(FTarget, "SELECT COUNT(*) FROM reports");
  if (held > 0 && !FOptions.append)
    throw EMigrationRefused("the target database already holds " + std::to_string(held) +
                            " reports");
  const bool keep = held == 0 && !FOptions.append;
  FResult.keptReportIds = keep;
  int64_t next = SelectInteger(FTarget, "SELECT MAX(id) FROM reports") + 1;
  const TColumnPair& reports = Table("reports")->columns;
  const int id = reports.Index("id");
  const int user = reports.Index("id_user");
  Copy("reports", [&](std::vector<TSqlValue>& row) {
    if (user >= 0 && !std::holds_alternative<std::nullptr_t>(row[static_cast<size_t>(user)]))
      row[static_cast<size_t>(user)] = Mapped(FUsers, AsId(row[static_cast<size_t>(user)]));
    if (keep || id < 0) return true;
    const int64_t old = AsId(row[static_cast<size_t>(id)]);
    FReports[old] = next;
    FResult.reportIds[old] = next;
    row[static_cast<size_t>(id)] = next++;
    return true;
  });

  if (const TTable* details = Table("report_details")) {
    const int report = details->columns.Index("id_report");
    const int data = details->columns.Index("data");
    Copy("report_details", [&](std::vector<TSqlValue>& row) {
      if (report < 0 || FReports.empty()) return true;
      const int64_t old = AsId(row[static_cast<size_t>(report)]);
      const int64_t now = Mapped(FReports, old);
      row[static_cast<size_t>(report)] = now;
      // The document carries its own id.
      auto* text = data >= 0 ? std::get_if<std::string>(&row[static_cast<size_t>(data)]) : nullptr;
      if (text && now != old) {
        // An unreadable document would be read as an empty report and its figures lost.
        if (!IsReportDocument(*text)) {
          if (!FOptions.skipUnreadable)
            throw EUnreadableDocument(Format("the document of report %d cannot be read", {old}));
          FResult.unreadableReports.push_back(old);
          return true;
        }
        std::unique_ptr<TCalculating> document = ReportFromJson(*text);
        document->id = static_cast<int32_t>(now);
        *text = ReportToJson(*document);
      }
      return true;
    });
  }
  for (const char* table : {"report_serials", "report_serials_recent"}) {
    const TTable* serials = Table(table);
    if (!serials) continue;
    const int report = serials->columns.Index("id_report");
    Copy(table, [&](std::vector<TSqlValue>& row) {
      if (report >= 0 && !FReports.empty())
        row[static_cast<size_t>(report)] = Mapped(FReports, AsId(row[static_cast<size_t>(report)]));
      return true;
    });
  }
  // A desk indexes the documents stored after its mark only when it starts next; their numbers
  // join the target's index here, as the numbers of the target's own stores do.
  TSqlQuery serials(FTarget);
  ForEachUnindexedReport(
      FSource, [&](int64_t id, const std::vector<TCalculatingSerialNo>& numbers) {
        AddRecentSerials(serials, static_cast<int32_t>(Mapped(FReports, id)), numbers);
      });
}

// Needs the maps of users and reports, so it runs after both. Whether change ids are kept depends
// on this table alone, not on what was decided for reports. Without report_changes in the source,
// its items are not copied either.
void TMigration::CopyChanges() {
  const TTable* changes = Table("report_changes");
  if (!changes) return;
  const bool keep =
      !FOptions.append && SelectInteger(FTarget, "SELECT COUNT(*) FROM report_changes") == 0;
  int64_t next = SelectInteger(FTarget, "SELECT MAX(id) FROM report_changes") + 1;
  const int id = changes->columns.Index("id");
  const int report = changes->columns.Index("id_report");
  const int user = changes->columns.Index("id_user");
  Copy("report_changes", [&](std::vector<TSqlValue>& row) {
    if (report >= 0)
      row[static_cast<size_t>(report)] = Mapped(FReports, AsId(row[static_cast<size_t>(report)]));
    if (user >= 0 && !std::holds_alternative<std::nullptr_t>(row[static_cast<size_t>(user)]))
      row[static_cast<size_t>(user)] = Mapped(FUsers, AsId(row[static_cast<size_t>(user)]));
    if (keep || id < 0) return true;
    // Remembered for the items below, which refer to their change by this id.
    FChanges[AsId(row[static_cast<size_t>(id)])] = next;
    row[static_cast<size_t>(id)] = next++;
    return true;
  });
  if (const TTable* items = Table("report_change_items")) {
    const int change = items->columns.Index("id_report_change");
    Copy("report_change_items", [&](std::vector<TSqlValue>& row) {
      if (change >= 0 && !FChanges.empty())
        row[static_cast<size_t>(change)] = Mapped(FChanges, AsId(row[static_cast<size_t>(change)]));
      return true;
    });
  }
}

void TMigration::CopySuspects() {
  const TTable* suspects = Table("suspect_serials");
  if (!suspects) return;
  std::set<std::string> present;
  {
    TSqlQuery query(FTarget);
    query.Open("SELECT serial_no FROM suspect_serials");
    for (; !query.Eof(); query.Next()) present.insert(query.AsString(0));
    query.Close();
  }
  // Has to be settled before Copy, because the callback adds each copied number to present.
  const bool keep = !FOptions.append && present.empty();
  int64_t next = SelectInteger(FTarget, "SELECT MAX(id) FROM suspect_serials") + 1;
  const int id = suspects->columns.Index("id");
  const int serial = suspects->columns.Index("serial_no");
  const int user = suspects->columns.Index("id_user");
  Copy("suspect_serials", [&](std::vector<TSqlValue>& row) {
    // A number the target lists already stays as the target has it.
    if (serial >= 0) {
      const auto* number = std::get_if<std::string>(&row[static_cast<size_t>(serial)]);
      // The insert also records the number, so a second copy of it within the source is skipped as
      // well. This comes before the numbering below, so a skipped row uses up no id.
      if (number && !present.insert(*number).second) return false;
    }
    if (user >= 0 && !std::holds_alternative<std::nullptr_t>(row[static_cast<size_t>(user)]))
      row[static_cast<size_t>(user)] = Mapped(FUsers, AsId(row[static_cast<size_t>(user)]));
    if (!keep && id >= 0) row[static_cast<size_t>(id)] = next++;
    return true;
  });
}

void TMigration::CopySpoolKeys() {
  // The keys of the received reports a desk committed: a report still in that desk's spool (its
  // delete failed) is recognised by the target too, and not stored a second time.
  const TTable* keys = Table("spool_keys");
  if (!keys) return;
  std::set<std::string> present;
  {
    TSqlQuery query(FTarget);
    query.Open("SELECT key FROM spool_keys");
    for (; !query.Eof(); query.Next()) present.insert(query.AsString(0));
    query.Close();
  }
  const int key = keys->columns.Index("key");
  const int report = keys->columns.Index("id_report");
  Copy("spool_keys", [&](std::vector<TSqlValue>& row) {
    // A key the target holds already belongs to the report it was first copied as.
    if (key >= 0) {
      const auto* text = std::get_if<std::string>(&row[static_cast<size_t>(key)]);
      if (text && !present.insert(*text).second) return false;
    }
    if (report >= 0)
      row[static_cast<size_t>(report)] = Mapped(FReports, AsId(row[static_cast<size_t>(report)]));
    return true;
  });
}

void TMigration::SetSequencesPastIds() {
  // SQLite moves its AUTOINCREMENT counters past any id inserted explicitly; PostgreSQL's id
  // sequences need to be set, or the next row a desk stores would take a copied id.
  if (!FTarget.IsPostgres()) return;
  // Runs after the copies and on the same transaction, so MAX(id) includes the rows not yet
  // committed. With 57 as the highest id, the next row stored gets 58.
  for (const char* table : {"users", "reports", "report_changes", "suspect_serials"}) {
    if (!Table(table)) continue;
    const std::string name = table;
    // setval is strict: a table without a sequence, or without rows, leaves it as it is.
    TSqlQuery query(FTarget);
    query.Open("SELECT setval(pg_get_serial_sequence('" + name + "', 'id'), (SELECT MAX(id) FROM " +
               Quoted(name) + "))");
    query.Close();
  }
}

TMigrationResult TMigration::Run() {
  Prepare();
  TSqlQuery transaction(FTarget);
  transaction.ExecSQL(TDao(FTarget).beginTransaction());
  try {
    CopyGroups();
    CopyUsers();
    CopyReports();
    CopyChanges();
    CopySuspects();
    CopySpoolKeys();
    SetSequencesPastIds();
    transaction.ExecSQL(TDao(FTarget).commitTransaction());
  } catch (...) {
    try {
      if (FTarget.InTransaction()) FTarget.Exec(TDao(FTarget).rollbackTransaction());
    } catch (const std::exception&) {
      // The error that ended the copy is the one to report.
    }
    throw;
  }
  return FResult;
}

}  // namespace

// The target's structure must have been created beforehand. The source is only read. Any failure
// is raised to the caller after the rollback, so a returned result means the copy was committed.
TMigrationResult MigrateDatabase(TSqlConnection& source, TSqlConnection& target,
                                 const TMigrationOptions& options) {
  TMigration migration(source, target, options);
  return migration.Run();
}

}  // namespace vk
