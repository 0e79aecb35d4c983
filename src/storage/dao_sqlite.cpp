/*
 * Supplies the SQL texts for the report database as plain strings, so nothing here opens a
 * connection or runs a statement. newStructure describes only the base tables; the columns, tables
 * and indexes that came on top of it are separate statements, which the upgrade steps in
 * database.cpp run in a fixed order. A new file therefore passes through both before reports can
 * be stored. Renaming a column means changing its creation text and every query that reads or
 * writes it, and moving a placeholder changes the order in which callers must bind.
 */
#include "storage/dao_sqlite.h"

namespace vk {

// With noUser the literal NULL takes the place of :id_user, so the caller binds eight values
// starting with :dt instead of nine. The workstation column is not in newStructure, so this insert
// fails until addWorkstationColumn has run.
std::string TDaoSqlite::addNewReport(bool noUser) {
  return std::string(
             "INSERT INTO \"main\".\"reports\" (\"id_user\", \"date\", \"count_type\", \"isSN\", "
             "\"amount\", \"direction\", \"note\", \"currency\", \"workstation\") VALUES (") +
         (noUser ? "NULL" : ":id_user") +
         ", :dt, :count_type, :isSn, :amount, :direction, :note, :currency, :workstation)";
}

std::string TDaoSqlite::addNewReportDetail() {
  return "INSERT INTO \"main\".\"report_details\" (\"id_report\", \"data\") VALUES (:id, :data)";
}

// The date, counting mode, user and workstation stay as first stored. Direction is bound before
// amount here, the reverse of addNewReport.
std::string TDaoSqlite::updateReport() {
  return "UPDATE \"main\".\"reports\" SET \"direction\"= :direction, \"amount\" = :amount, "
         "\"note\" = :note, \"currency\" = :currency WHERE id = :id_report";
}

std::string TDaoSqlite::updateReportDetail() {
  return "UPDATE \"main\".\"report_details\" SET \"data\"=:data WHERE id_report = :id_report";
}

std::string TDaoSqlite::getReportDetails() {
  return "select data from report_details where id_report = (:idReport)";
}

// This row goes in before its items, because each item carries its id as id_report_change.
std::string TDaoSqlite::addReportChanges() {
  return "insert into report_changes (id_report, id_user, date) VALUES (:id_report, :id_user, "
         ":date)";
}

// The column is spelled chage in newStructure and reportHistoryQuery too; the three must agree.
std::string TDaoSqlite::addReportChangeItem() {
  return "insert into report_change_items (id_report_change, chage) VALUES (:id_rep_chng, :text)";
}

// A plain BEGIN is deferred in SQLite: no lock is taken until the first statement needs one, so
// waiting for another writer shows up there and not here.
std::string TDaoSqlite::beginTransaction() {
  return "BEGIN TRANSACTION";
}

std::string TDaoSqlite::commitTransaction() {
  return "COMMIT TRANSACTION";
}

std::string TDaoSqlite::rollbackTransaction() {
  return "ROLLBACK TRANSACTION";
}

// The cast makes the value text, but SQLite does not enforce the length 16, so longer values come
// back whole.
std::string TDaoSqlite::getCurrencues() {
  return "select distinct CAST(currency AS VARCHAR(16)) as currency from reports where currency is "
         "not null order by currency";
}

std::string TDaoSqlite::addNewUser() {
  return "insert into users (id_group, name, surname, password, dt_add, dt_last_login, active, "
         "id_softnet) values (:id_group, :name, :surname, :password, :dt_add, :dt_last_login, "
         ":active, :id_softnet)";
}

std::string TDaoSqlite::changeUserPassword() {
  return "update users set password = :password where id = :id";
}

std::string TDaoSqlite::updateLoginDate() {
  return "UPDATE users set dt_last_login = (:dt) where id = (:id)";
}

std::string TDaoSqlite::getGroups() {
  return "SELECT id, descr FROM \"rt_groups\";";
}

std::string TDaoSqlite::deactivateUser() {
  return "update users set active = 0 where id = (:id)";
}

// An account that is already active matches no row, so the change count is 0; deactivateUser
// matches the row whatever its state.
std::string TDaoSqlite::activateUser() {
  return "update users set active = 1 where id = (:id) and active <> 1";
}

// The active test belongs in the ON clause: in WHERE it would drop the row of a group with nobody
// active. count(u.id) skips the NULLs of the left join, so three users with one active give 1, and
// none active gives 0. An unknown user id still yields one row, with a NULL group and 0.
std::string TDaoSqlite::activeAccountsForGroup() {
  return "select g.id, count(u.id) as actives from rt_groups g left join users u on g.id = "
         "u.id_group and u.active = 1 where g.id = (select id_group from users where id = (:id))";
}

std::string TDaoSqlite::getUsers(bool activeOnly) {
  std::string sql = "SELECT id, id_group, name, surname, password, id_softnet FROM \"users\"";
  if (activeOnly) sql += " where active = 1";
  return sql;
}

// The value belongs to the connection, so ask on the one that did the insert and before it inserts
// anything else.
std::string TDaoSqlite::lastInsertRowId() {
  return "SELECT last_insert_rowid()";
}

// CreateDatabaseFile runs these one by one on a scratch file and discards it on failure, so they
// need no IF NOT EXISTS. A change here reaches new files only; existing ones need an upgrade step.
// AUTOINCREMENT on reports keeps ids growing without reuse, which the marks holding a last checked
// report id depend on.
std::vector<std::string> TDaoSqlite::newStructure() {
  return {
      // A statement line split in two by the formatter, not a missing comma.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "CREATE TABLE \"main\".\"rt_groups\" (\"id\"  INTEGER NOT NULL, \"descr\"  TEXT, PRIMARY KEY "
      "(\"id\"))",
      "INSERT INTO \"main\".\"rt_groups\" (\"id\", \"descr\") VALUES (1, 'Administrator')",
      "INSERT INTO \"main\".\"rt_groups\" (\"id\", \"descr\") VALUES (2, 'Skarbnik')",
      "INSERT INTO \"main\".\"rt_groups\" (\"id\", \"descr\") VALUES (3, 'Kasjer')",
      "CREATE TABLE \"main\".\"users\" (\"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "\"id_group\"  INTEGER,\"name\"  TEXT,\"surname\"  TEXT,\"password\"  TEXT,\"dt_add\"  "
      "DATETIME, \"dt_last_login\" DATETIME DEFAULT 0, \"active\" INTEGER DEFAULT 1, id_softnet "
      "TEXT (8) )",
      "CREATE TABLE \"main\".\"reports\" ( \"id\"  INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
      "\"id_user\"  INTEGER, \"date\"  DATETIME, \"count_type\"  TEXT, \"isSN\"  INTEGER, "
      "\"amount\" REAL, \"direction\" INTEGER, \"note\" TEXT, currency   TEXT (16),CONSTRAINT "
      "\"fk_report_id_user\" FOREIGN KEY (\"id_user\") REFERENCES \"users\" (\"id\") ON DELETE "
      "RESTRICT ON UPDATE RESTRICT);",
      "CREATE TABLE \"main\".\"report_details\" ( \"id_report\"  INTEGER, \"data\"  TEXT, "
      "CONSTRAINT \"fk_report_detail_id_report\" FOREIGN KEY (\"id_report\") REFERENCES "
      "\"reports\" (\"id\") ON DELETE CASCADE ON UPDATE CASCADE);",
      "CREATE TABLE report_changes (id INTEGER  PRIMARY KEY NOT NULL, id_report INTEGER  "
      "REFERENCES reports (id), id_user INTEGER  REFERENCES users (id), date DATETIME);",
      "CREATE TABLE report_change_items (id_report_change INTEGER REFERENCES report_changes (id), "
      "chage TEXT);",
  };
}

// SQLite yields one row per column, and none for an unknown table, which therefore counts as 0.
// The comparison is case-sensitive, so the name must be spelled as in the statement that adds it.
std::string TDaoSqlite::columnExists(const std::string& table, const std::string& column) {
  return "SELECT COUNT(*) FROM pragma_table_info(\"" + table + "\") WHERE name = \"" + column +
         "\"";
}

// ADD COLUMN cannot be repeated: a second run fails on the duplicate name, hence the columnExists
// check before it.
std::string TDaoSqlite::addSidColumn() {
  return "ALTER TABLE \"users\" ADD COLUMN \"SID\" TEXT NULL;";
}

// :mode occurs twice but is bound once, so the values are mode, prefix, checked. With a mark of
// 120 and a newest report of 150, only reports 121 to 150 are considered, and the caller then
// moves the mark to 150.
std::string TDaoSqlite::normalizeCountType() {
  // Rows that already hold the mode are left alone: rewriting them changes nothing, but on a
  // database of years of reports it would rewrite nearly every row at every start.
  return "UPDATE reports SET count_type = :mode WHERE count_type LIKE :prefix AND count_type <> "
         ":mode AND id > :checked";
}

// The CHECK admits only id 1, so the table can hold a single row.
std::string TDaoSqlite::createCountTypeMark() {
  return "CREATE TABLE IF NOT EXISTS count_type_mark (id INTEGER PRIMARY KEY NOT NULL CHECK (id "
         "= 1), id_report INTEGER NOT NULL)";
}

// MAX over an empty table gives one row with NULL; turning it into 0 makes the first run consider
// all reports.
std::string TDaoSqlite::countTypeMark() {
  return "SELECT COALESCE(MAX(id_report), 0) FROM count_type_mark";
}

// Run this after the update it vouches for: a mark set first would hide the rows for good if the
// update then failed.
std::string TDaoSqlite::setCountTypeMark() {
  return "INSERT OR REPLACE INTO count_type_mark (id, id_report) VALUES (1, :id_report)";
}

// Read before the update, so a report stored in between lies above the new mark and is looked at
// again next time.
std::string TDaoSqlite::lastReportId() {
  return "SELECT COALESCE(MAX(id), 0) FROM reports";
}

// SQLite creates no index for the referencing side of a foreign key, so these columns need their
// own.
std::vector<std::string> TDaoSqlite::lookupIndexes() {
  return {
      "CREATE INDEX IF NOT EXISTS idx_report_details_id_report ON report_details (id_report)",
      "CREATE INDEX IF NOT EXISTS idx_report_changes_id_report ON report_changes (id_report)",
      "CREATE INDEX IF NOT EXISTS idx_report_change_items_id_report_change ON "
      "report_change_items (id_report_change)",
  };
}

std::string TDaoSqlite::createReportSerials() {
  return "CREATE TABLE IF NOT EXISTS report_serials (id_report INTEGER NOT NULL REFERENCES "
         "reports (id), currency TEXT, denom TEXT, serial_no TEXT NOT NULL, position INTEGER)";
}

std::vector<std::string> TDaoSqlite::reportSerialsIndexes() {
  return {
      "CREATE INDEX IF NOT EXISTS idx_report_serials_serial_no ON report_serials (serial_no)",
      "CREATE INDEX IF NOT EXISTS idx_report_serials_id_report ON report_serials (id_report)",
  };
}

// The columns match report_serials because mergeRecentSerials copies them across; a new column has
// to go into both tables, the insert and the merge.
std::string TDaoSqlite::createRecentSerials() {
  return "CREATE TABLE IF NOT EXISTS report_serials_recent (id_report INTEGER NOT NULL "
         "REFERENCES reports (id), currency TEXT, denom TEXT, serial_no TEXT NOT NULL, position "
         "INTEGER)";
}

std::string TDaoSqlite::recentSerialsIndex() {
  return "CREATE INDEX IF NOT EXISTS idx_report_serials_recent_id_report ON "
         "report_serials_recent (id_report)";
}

std::string TDaoSqlite::dropRecentSerialsIndex() {
  return "DROP INDEX IF EXISTS idx_report_serials_recent_id_report";
}

// json_each yields one row per array element with a key counted from 0, so a list of two entries
// is stored at positions 1 and 2. An empty array stores nothing. An entry without a third element
// gives a NULL serial_no, which fails the whole statement.
std::string TDaoSqlite::insertReportSerials() {
  return "INSERT INTO report_serials_recent (id_report, currency, denom, serial_no, position) "
         "SELECT :id_report, json_extract(value, '$[0]'), json_extract(value, '$[1]'), "
         "json_extract(value, '$[2]'), key + 1 FROM json_each(:list)";
}

// A report's numbers may sit in either table, depending on whether they were merged yet, so both
// statements must run.
std::vector<std::string> TDaoSqlite::deleteReportSerials() {
  return {
      "DELETE FROM report_serials WHERE id_report = :id_report",
      "DELETE FROM report_serials_recent WHERE id_report = :id_report",
  };
}

std::string TDaoSqlite::anySuspectSerial() {
  return "SELECT EXISTS (SELECT 1 FROM suspect_serials)";
}

// serial_no is unique in the suspect list, so an array element matches at most once, but repeats
// within the array count separately: A1, A1, B2 with only A1 listed gives 2.
std::string TDaoSqlite::countSuspectSerials() {
  return "SELECT COUNT(*) FROM json_each(:serials) j JOIN suspect_serials s ON s.serial_no = "
         "j.value";
}

std::string TDaoSqlite::updateReportSuspectCount() {
  return "UPDATE reports SET suspect_count = :count WHERE id = :id_report";
}

std::string TDaoSqlite::createSerialsMark() {
  return "CREATE TABLE IF NOT EXISTS report_serials_mark (id INTEGER PRIMARY KEY NOT NULL CHECK "
         "(id = 1), id_report INTEGER NOT NULL)";
}

// Left as NULL when the table is empty, unlike countTypeMark, so that no mark can be told from a
// mark of 0.
std::string TDaoSqlite::serialsMark() {
  return "SELECT MAX(id_report) FROM report_serials_mark";
}

std::string TDaoSqlite::setSerialsMark() {
  return "INSERT OR REPLACE INTO report_serials_mark (id, id_report) VALUES (1, :id_report)";
}

// Works from the rowid range instead of counting: rowids 5 to 9 give 9 - 5 + 1 = 5, even if row 7
// was deleted. On an empty table the subtraction is NULL and becomes 0.
std::string TDaoSqlite::recentSerialsSpan() {
  // Two subqueries: SQLite answers a lone MIN or MAX from the end of the table, but reads the
  // whole table for both in one.
  return "SELECT IFNULL((SELECT MAX(rowid) FROM report_serials_recent) - (SELECT MIN(rowid) "
         "FROM report_serials_recent) + 1, 0)";
}

// Both statements belong in one transaction and in this order: stopping between them would leave
// the rows in both tables, and the next merge would copy them again. Sorting by serial_no feeds
// the index on that column in key order, which is much cheaper for a large batch.
std::vector<std::string> TDaoSqlite::mergeRecentSerials() {
  return {
      "INSERT INTO report_serials (id_report, currency, denom, serial_no, position) SELECT "
      "id_report, currency, denom, serial_no, position FROM report_serials_recent ORDER BY "
      "serial_no",
      "DELETE FROM report_serials_recent",
  };
}

// UNIQUE also provides the index through which countSuspectSerials can look numbers up.
std::string TDaoSqlite::createSuspectSerials() {
  return "CREATE TABLE IF NOT EXISTS suspect_serials (id INTEGER PRIMARY KEY NOT NULL, "
         "serial_no TEXT NOT NULL UNIQUE, currency TEXT, denom TEXT, note TEXT, dt_add "
         "DATETIME, id_user INTEGER REFERENCES users (id))";
}

// SQLite accepts a NOT NULL column on an existing table only with a non-NULL default; older
// reports read as 0.
std::string TDaoSqlite::addSuspectCountColumn() {
  return "ALTER TABLE reports ADD COLUMN suspect_count INTEGER NOT NULL DEFAULT 0";
}

// ADD COLUMN cannot declare a column UNIQUE in SQLite, so spoolKeyIndex enforces that separately.
std::string TDaoSqlite::addSpoolKeyColumn() {
  return "ALTER TABLE \"reports\" ADD COLUMN \"spool_key\" TEXT NULL;";
}

std::string TDaoSqlite::spoolKeyIndex() {
  return "CREATE UNIQUE INDEX IF NOT EXISTS idx_reports_spool_key ON reports (spool_key)";
}

std::string TDaoSqlite::addWorkstationColumn() {
  return "ALTER TABLE reports ADD COLUMN workstation TEXT NULL";
}

// A column name cannot be a bound parameter, so it is pasted in unquoted and must be a fixed name
// from the program.
std::string TDaoSqlite::addUserCounterColumn(const std::string& column) {
  return "ALTER TABLE users ADD COLUMN " + column + " INTEGER NOT NULL DEFAULT 0";
}

std::string TDaoSqlite::workstations() {
  return "SELECT DISTINCT workstation FROM reports WHERE workstation IS NOT NULL ORDER BY "
         "workstation";
}

std::string TDaoSqlite::createSpoolKeys() {
  return "CREATE TABLE IF NOT EXISTS spool_keys (key TEXT PRIMARY KEY NOT NULL, id_report "
         "INTEGER NOT NULL)";
}

// Keys already in the table are skipped and keep their report id, which makes the copy repeatable.
std::string TDaoSqlite::copySpoolKeys() {
  return "INSERT OR IGNORE INTO spool_keys (key, id_report) SELECT spool_key, id FROM reports "
         "WHERE spool_key IS NOT NULL";
}

std::string TDaoSqlite::reportBySpoolKey() {
  return "SELECT id_report FROM spool_keys WHERE key = :key";
}

std::string TDaoSqlite::setReportSpoolKey() {
  return "UPDATE reports SET spool_key = :key WHERE id = :id";
}

// Without OR IGNORE a key recorded before raises a constraint error, so a second store of the same
// entry fails instead of passing unnoticed.
std::string TDaoSqlite::recordSpoolKey() {
  return "INSERT INTO spool_keys (key, id_report) VALUES (:key, :id)";
}

// json_valid of NULL is NULL, so rows with no document at all are not returned.
std::string TDaoSqlite::invalidDocuments() {
  return "SELECT id_report, data FROM report_details WHERE json_valid(data) = 0 ORDER BY "
         "id_report";
}

namespace {

// The newline between pieces keeps neighbouring words apart, so the pieces need no trailing
// spaces.
std::string JoinLines(std::initializer_list<const char*> lines) {
  std::string sql;
  for (const char* line : lines) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  return sql;
}

// The columns of the report list. Reports stored in background mode have no user; they are
// listed with "(tryb w tle)" as their operator. Every stored report is listed: the details are
// written in the same transaction as the report, and a list that joined them could neither be
// counted nor paged without reading the whole table.
std::string ReportListSelect() {
  // The left join keeps reports without a user. A CASE without ELSE yields NULL, so a suspect
  // count of 0 shows as empty, as does a direction other than 0 or 1. The counting mode is mapped
  // here too, so rows not yet normalised read the same. suspect_count and workstation exist only
  // after their upgrade steps.
  return JoinLines({
      "select r.id as \"Numer\",",
      "r.amount as \"Kwota\",",
      "CAST(r.currency AS VARCHAR(16)) as \"Waluta\",",
      "date as \"Data i godzina\",",
      // A statement line split in two by the formatter, not a missing comma.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "CASE WHEN r.id_user IS NULL THEN '(tryb w tle)' ELSE printf('%s %s', u.name, u.surname) "
      "END as \"Operator\",",
      "CASE r.direction WHEN 0 THEN \"wpłata\" WHEN 1 THEN \"wypłata\" END as \"Operacja\",",
      "CASE WHEN count_type LIKE \"Nomina%\" THEN \"Nominał\" ELSE count_type END as \"Tryb "
      "liczenia\",",
      "CASE isSN WHEN 1 THEN \"Tak\" ELSE \"NIE\" END as \"Nr ser.\",",
      "r.note as \"Uwagi\",",
      "CASE WHEN r.suspect_count > 0 THEN r.suspect_count END as \"Zastrzeżone\",",
      "r.workstation as \"Stanowisko\"",
      "from reports r",
      "left join users u on r.id_user = u.id",
  });
}

}  // namespace

std::string TDaoSqlite::reportListSelect() {
  return ReportListSelect();
}

std::string TDaoSqlite::reportListQuery() {
  return ReportListSelect() + "\nORDER BY r.id DESC";
}

// The join in the list matches users by primary key and neither adds nor drops reports, so
// counting the bare table gives the same number.
std::string TDaoSqlite::reportListCount() {
  return "SELECT COUNT(*) FROM reports";
}

// With ids 1 to 100, newest first, limit 20 and offset 40 give 60 down to 41; anchored at 50 with
// offset 0 they give 50 down to 31. Counting from the oldest, the same anchor gives 50 up to 69,
// so that page arrives in ascending order. An anchor also keeps newest-first pages from shifting
// when reports are added.
std::string TDaoSqlite::reportListPage(bool fromNewest, bool bounded) {
  std::string sql = ReportListSelect();
  if (bounded) sql += fromNewest ? "\nWHERE r.id <= :anchor" : "\nWHERE r.id >= :anchor";
  sql += fromNewest ? "\nORDER BY r.id DESC" : "\nORDER BY r.id ASC";
  return sql + "\nLIMIT :limit OFFSET :offset";
}

// The inner join leaves out a user whose group is not in rt_groups. Several columns are
// unqualified, so giving rt_groups a column of the same name would make the query ambiguous.
std::string TDaoSqlite::usersGridQuery() {
  return JoinLines({
      "select u.id as \"Numer\",",
      "g.descr as \"Grupa\",",
      "name as \"Imię\",",
      "surname as \"Nazwisko\",",
      "id_softnet as \"SoftNet ID\",",
      "dt_add as \"Dodany\",",
      "CASE active WHEN 1 THEN \"Tak\" ELSE \"Nie\" END as \"Aktywny\"",
      "from users u",
      "join rt_groups g on u.id_group = g.id",
      "order by u.id",
  });
}

// One row per item, so a change with three items repeats its date and operator three times, and a
// change without items does not appear.
std::string TDaoSqlite::reportHistoryQuery() {
  return JoinLines({
      "SELECT rc.date AS Data,",
      "       printf('%s %s', u.name, u.surname) AS Operator,",
      "       rci.chage AS Zmiana",
      "  FROM report_change_items rci",
      "       JOIN",
      "       report_changes rc ON rci.id_report_change = rc.id",
      "       JOIN",
      "       users u ON rc.id_user = u.id",
      " WHERE rc.id_report = :id_report",
      // Newest first, also within one second (the later change has the higher id); the items
      // of one change in the order they were made.
      " ORDER BY rc.date DESC, rc.id DESC, rci.rowid;",
  });
}

}  // namespace vk
