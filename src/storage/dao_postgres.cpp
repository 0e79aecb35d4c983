#include "storage/dao_postgres.h"

#include "base/text_utf.h"

namespace vk {

namespace {

std::string JoinLines(std::initializer_list<const char*> lines) {
  std::string sql;
  for (const char* line : lines) {
    if (!sql.empty()) sql += '\n';
    sql += line;
  }
  return sql;
}

// The report list's columns, as TDaoSqlite words them: SQLite's LIKE folds ASCII letters only,
// which ILIKE on a "C" column does too; printf('%s %s') is format(), which also prints NULL as
// nothing.
std::string ReportListSelect() {
  return JoinLines({
      "select r.id as \"Numer\",",
      "r.amount as \"Kwota\",",
      "r.currency as \"Waluta\",",
      "date as \"Data i godzina\",",
      // A statement line split in two by the formatter, not a missing comma.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "CASE WHEN r.id_user IS NULL THEN '(tryb w tle)' ELSE format('%s %s', u.name, u.surname) "
      "END as \"Operator\",",
      "CASE r.direction WHEN 0 THEN 'wpłata' WHEN 1 THEN 'wypłata' END as \"Operacja\",",
      "CASE WHEN count_type ILIKE 'Nomina%' THEN 'Nominał' ELSE count_type END as \"Tryb "
      "liczenia\",",
      "CASE isSN WHEN 1 THEN 'Tak' ELSE 'NIE' END as \"Nr ser.\",",
      "r.note as \"Uwagi\",",
      "CASE WHEN r.suspect_count > 0 THEN r.suspect_count END as \"Zastrzeżone\",",
      "r.workstation as \"Stanowisko\"",
      "from reports r",
      "left join users u on r.id_user = u.id",
  });
}

}  // namespace

std::string TDaoPostgres::addNewReport(bool noUser) {
  return std::string(
             "INSERT INTO reports (id_user, date, count_type, isSN, amount, direction, note, "
             "currency, workstation) VALUES (") +
         (noUser ? "NULL" : ":id_user") +
         ", :dt, :count_type, :isSn, :amount, :direction, :note, :currency, :workstation) "
         "RETURNING id";
}

std::string TDaoPostgres::addNewReportDetail() {
  return "INSERT INTO report_details (id_report, data) VALUES (:id, :data)";
}

std::string TDaoPostgres::addNewReportWithDetail(bool noUser) {
  return "WITH r AS (" + addNewReport(noUser) +
         ") INSERT INTO report_details (id_report, data) SELECT id, :head || id || :tail FROM r "
         "RETURNING id_report";
}

std::string TDaoPostgres::addNewReportAtOnce(bool noUser) {
  // The count is written with the row: a statement does not see the rows its own parts add, so
  // an UPDATE beside the INSERT would find no row to change.
  return std::string(
             "WITH n AS (SELECT e.v->>0 AS currency, e.v->>1 AS denom, e.v->>2 AS serial_no, e.n "
             "AS "
             "position FROM jsonb_array_elements(CAST(:list AS jsonb)) WITH ORDINALITY AS e(v, "
             "n)), "
             "r AS (INSERT INTO reports (id_user, date, count_type, isSN, amount, direction, note, "
             "currency, workstation, suspect_count) VALUES (") +
         (noUser ? "NULL" : ":id_user") +
         ", :dt, :count_type, :isSn, :amount, :direction, :note, :currency, :workstation, (SELECT "
         "COUNT(*) FROM n JOIN suspect_serials s ON s.serial_no = n.serial_no)) RETURNING id), "
         "s AS (INSERT INTO report_serials_recent (id_report, currency, denom, serial_no, "
         "position) SELECT r.id, n.currency, n.denom, n.serial_no, n.position FROM r, n) "
         "INSERT INTO report_details (id_report, data) SELECT id, :head || id || :tail FROM r "
         "RETURNING id_report";
}

std::string TDaoPostgres::updateReport() {
  return "UPDATE reports SET direction = :direction, amount = :amount, note = :note, "
         "currency = :currency WHERE id = :id_report";
}

std::string TDaoPostgres::updateReportDetail() {
  return "UPDATE report_details SET data = :data WHERE id_report = :id_report";
}

std::string TDaoPostgres::addReportChanges() {
  return "insert into report_changes (id_report, id_user, date) VALUES (:id_report, :id_user, "
         ":date) RETURNING id";
}

std::string TDaoPostgres::getCurrencues() {
  return "select distinct currency as currency from reports where currency is not null order by "
         "currency";
}

std::string TDaoPostgres::lastInsertRowId() {
  return "SELECT lastval()";
}

std::string TDaoPostgres::addNewUser() {
  return "insert into users (id_group, name, surname, password, dt_add, dt_last_login, active, "
         "id_softnet) values (:id_group, :name, :surname, :password, :dt_add, :dt_last_login, "
         ":active, :id_softnet) RETURNING id";
}

std::string TDaoPostgres::activeAccountsForGroup() {
  // SQLite lets the group id stand beside the count without GROUP BY; max() of the one group id
  // is the same value, and keeps the single row even when the user is unknown.
  return "select max(g.id) as id, count(u.id) as actives from rt_groups g left join users u on "
         "g.id = u.id_group and u.active = 1 where g.id = (select id_group from users where id = "
         "(:id))";
}

std::vector<std::string> TDaoPostgres::newStructure() {
  // Users are referenced without a foreign key: SQLite never enforced those references, and the
  // program relies on that (a change made in background mode names no account).
  return {
      // A statement line split in two by the formatter, not a missing comma.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      "CREATE TABLE IF NOT EXISTS rt_groups (id INTEGER NOT NULL PRIMARY KEY, descr TEXT "
      "COLLATE \"C\")",
      "INSERT INTO rt_groups (id, descr) VALUES (1, 'Administrator'), (2, 'Skarbnik'), "
      "(3, 'Kasjer') ON CONFLICT (id) DO NOTHING",
      "CREATE TABLE IF NOT EXISTS users (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
      "id_group INTEGER, name TEXT COLLATE \"C\", surname TEXT COLLATE \"C\", password TEXT "
      "COLLATE \"C\", dt_add TEXT COLLATE \"C\", dt_last_login TEXT COLLATE \"C\" DEFAULT '0', "
      "active INTEGER DEFAULT 1, id_softnet TEXT COLLATE \"C\")",
      "CREATE TABLE IF NOT EXISTS reports (id INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY "
      "KEY, id_user INTEGER, date TEXT COLLATE \"C\", count_type TEXT COLLATE \"C\", isSN "
      "INTEGER, amount DOUBLE PRECISION, direction INTEGER, note TEXT COLLATE \"C\", currency "
      "TEXT COLLATE \"C\")",
      "CREATE TABLE IF NOT EXISTS report_details (id_report INTEGER REFERENCES reports (id) ON "
      "DELETE CASCADE ON UPDATE CASCADE, data TEXT COLLATE \"C\")",
      "CREATE TABLE IF NOT EXISTS report_changes (id INTEGER GENERATED BY DEFAULT AS IDENTITY "
      "PRIMARY KEY, id_report INTEGER REFERENCES reports (id), id_user INTEGER, date TEXT "
      "COLLATE \"C\")",
      // rid stands in for SQLite's rowid: the order in which a change's items were written.
      "CREATE TABLE IF NOT EXISTS report_change_items (rid BIGINT GENERATED ALWAYS AS IDENTITY "
      "PRIMARY KEY, id_report_change INTEGER REFERENCES report_changes (id), chage TEXT COLLATE "
      "\"C\")",
      // Made here rather than filled from the documents by the upgrade: a new database has no
      // reports whose numbers would need indexing.
      createReportSerials(),
      createRecentSerials(),
      createSuspectSerials(),
      // A document as jsonb, NULL where it is not JSON: SQLite's json_valid() check, which
      // PostgreSQL 15 has no function for.
      "CREATE OR REPLACE FUNCTION vk_jsonb(doc TEXT) RETURNS jsonb LANGUAGE plpgsql IMMUTABLE "
      "STRICT AS $$ BEGIN RETURN doc::jsonb; EXCEPTION WHEN others THEN RETURN NULL; END $$",
      foldFunction(),
  };
}

std::string TDaoPostgres::foldFunction() {
  // The columns are of the "C" collation, whose lower() and ILIKE fold ASCII letters only; the
  // other letters go by the program's own table, so both engines find the same rows.
  std::string capitals, smalls;
  FoldCasePairs(capitals, smalls);
  return std::string("CREATE OR REPLACE FUNCTION ") + kFoldFunction +
         "(t TEXT) RETURNS TEXT LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT "
         "translate(lower(t), '" +
         capitals + "', '" + smalls + "') $$";
}

std::string TDaoPostgres::columnExists(const std::string& table, const std::string& column) {
  // Unquoted names fold to lower case in PostgreSQL, so the columns are kept in lower case.
  return "SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = current_schema() "
         "AND table_name = lower('" +
         table + "') AND column_name = lower('" + column + "')";
}

std::string TDaoPostgres::tableExists() {
  return "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = current_schema() "
         "AND table_name = :name";
}

std::string TDaoPostgres::addSidColumn() {
  return "ALTER TABLE users ADD COLUMN IF NOT EXISTS SID TEXT COLLATE \"C\" NULL";
}

std::string TDaoPostgres::normalizeCountType() {
  return "UPDATE reports SET count_type = :mode WHERE count_type ILIKE :prefix AND count_type <> "
         ":mode AND id > :checked";
}

std::string TDaoPostgres::setCountTypeMark() {
  return "INSERT INTO count_type_mark (id, id_report) VALUES (1, :id_report) ON CONFLICT (id) DO "
         "UPDATE SET id_report = EXCLUDED.id_report";
}

std::string TDaoPostgres::addSpoolKeyColumn() {
  return "ALTER TABLE reports ADD COLUMN IF NOT EXISTS spool_key TEXT COLLATE \"C\" NULL";
}

std::string TDaoPostgres::createSpoolKeys() {
  return "CREATE TABLE IF NOT EXISTS spool_keys (key TEXT COLLATE \"C\" PRIMARY KEY, id_report "
         "INTEGER NOT NULL)";
}

std::string TDaoPostgres::copySpoolKeys() {
  return "INSERT INTO spool_keys (key, id_report) SELECT spool_key, id FROM reports WHERE "
         "spool_key IS NOT NULL ON CONFLICT DO NOTHING";
}

std::string TDaoPostgres::invalidDocuments() {
  return "SELECT id_report, data FROM report_details WHERE data IS NOT NULL AND vk_jsonb(data) "
         "IS NULL ORDER BY id_report";
}

std::string TDaoPostgres::addSuspectCountColumn() {
  return "ALTER TABLE reports ADD COLUMN IF NOT EXISTS suspect_count INTEGER NOT NULL DEFAULT 0";
}

std::string TDaoPostgres::addUserCounterColumn(const std::string& column) {
  // Seconds since the epoch outgrow 32 bits in 2038.
  return "ALTER TABLE users ADD COLUMN IF NOT EXISTS " + column + " BIGINT NOT NULL DEFAULT 0";
}

std::string TDaoPostgres::addWorkstationColumn() {
  return "ALTER TABLE reports ADD COLUMN IF NOT EXISTS workstation TEXT COLLATE \"C\" NULL";
}

std::string TDaoPostgres::createReportSerials() {
  return "CREATE TABLE IF NOT EXISTS report_serials (id_report INTEGER NOT NULL REFERENCES "
         "reports (id), currency TEXT COLLATE \"C\", denom TEXT COLLATE \"C\", serial_no TEXT "
         "COLLATE \"C\" NOT NULL, position INTEGER)";
}

std::string TDaoPostgres::createRecentSerials() {
  // rid stands in for SQLite's rowid: it numbers the rows in the order they came.
  return "CREATE TABLE IF NOT EXISTS report_serials_recent (rid BIGINT GENERATED ALWAYS AS "
         "IDENTITY PRIMARY KEY, id_report INTEGER NOT NULL REFERENCES reports (id), currency TEXT "
         "COLLATE \"C\", denom TEXT COLLATE \"C\", serial_no TEXT COLLATE \"C\" NOT NULL, "
         "position INTEGER)";
}

std::string TDaoPostgres::createSuspectSerials() {
  return "CREATE TABLE IF NOT EXISTS suspect_serials (id INTEGER GENERATED BY DEFAULT AS "
         "IDENTITY PRIMARY KEY, serial_no TEXT COLLATE \"C\" NOT NULL UNIQUE, currency TEXT "
         "COLLATE \"C\", denom TEXT COLLATE \"C\", note TEXT COLLATE \"C\", dt_add TEXT COLLATE "
         "\"C\", id_user INTEGER)";
}

std::string TDaoPostgres::insertReportSerials() {
  return "INSERT INTO report_serials_recent (id_report, currency, denom, serial_no, position) "
         "SELECT :id_report, e.v->>0, e.v->>1, e.v->>2, e.n FROM "
         "jsonb_array_elements(CAST(:list AS jsonb)) WITH ORDINALITY AS e(v, n)";
}

std::string TDaoPostgres::insertNewReportSerials() {
  return "WITH n AS (SELECT :id_report AS id_report, e.v->>0 AS currency, e.v->>1 AS denom, "
         "e.v->>2 AS serial_no, e.n AS position FROM jsonb_array_elements(CAST(:list AS jsonb)) "
         "WITH ORDINALITY AS e(v, n)), added AS (INSERT INTO report_serials_recent (id_report, "
         "currency, denom, serial_no, position) SELECT id_report, currency, denom, serial_no, "
         "position FROM n) UPDATE reports SET suspect_count = c.found FROM (SELECT COUNT(*) AS "
         "found FROM n JOIN suspect_serials s ON s.serial_no = n.serial_no) c WHERE reports.id "
         "= :id_report AND c.found > 0";
}

std::string TDaoPostgres::countSuspectSerials() {
  return "SELECT COUNT(*) FROM jsonb_array_elements_text(CAST(:serials AS jsonb)) AS j(v) JOIN "
         "suspect_serials s ON s.serial_no = j.v";
}

std::string TDaoPostgres::recentSerialsSpan() {
  return "SELECT COALESCE((SELECT MAX(rid) FROM report_serials_recent) - (SELECT MIN(rid) "
         "FROM report_serials_recent) + 1, 0)";
}

std::vector<std::string> TDaoPostgres::mergeRecentSerials() {
  // One statement: several desks merge at once, and a separate DELETE would also remove rows
  // another desk committed after the copy was read.
  return {
      "WITH moved AS (DELETE FROM report_serials_recent RETURNING id_report, currency, denom, "
      "serial_no, position) INSERT INTO report_serials (id_report, currency, denom, serial_no, "
      "position) SELECT id_report, currency, denom, serial_no, position FROM moved ORDER BY "
      "serial_no",
  };
}

std::string TDaoPostgres::reportListSelect() {
  return ReportListSelect();
}

std::string TDaoPostgres::reportListQuery() {
  return ReportListSelect() + "\nORDER BY r.id DESC";
}

std::string TDaoPostgres::reportListPage(bool fromNewest, bool bounded) {
  std::string sql = ReportListSelect();
  if (bounded) sql += fromNewest ? "\nWHERE r.id <= :anchor" : "\nWHERE r.id >= :anchor";
  sql += fromNewest ? "\nORDER BY r.id DESC" : "\nORDER BY r.id ASC";
  return sql + "\nLIMIT :limit OFFSET :offset";
}

std::string TDaoPostgres::usersGridQuery() {
  return JoinLines({
      "select u.id as \"Numer\",",
      "g.descr as \"Grupa\",",
      "name as \"Imię\",",
      "surname as \"Nazwisko\",",
      "id_softnet as \"SoftNet ID\",",
      "dt_add as \"Dodany\",",
      "CASE active WHEN 1 THEN 'Tak' ELSE 'Nie' END as \"Aktywny\"",
      "from users u",
      "join rt_groups g on u.id_group = g.id",
      "order by u.id",
  });
}

std::string TDaoPostgres::reportHistoryQuery() {
  return JoinLines({
      "SELECT rc.date AS \"Data\",",
      "       format('%s %s', u.name, u.surname) AS \"Operator\",",
      "       rci.chage AS \"Zmiana\"",
      "  FROM report_change_items rci",
      "       JOIN",
      "       report_changes rc ON rci.id_report_change = rc.id",
      "       JOIN",
      "       users u ON rc.id_user = u.id",
      " WHERE rc.id_report = :id_report",
      " ORDER BY rc.date DESC, rc.id DESC, rci.rid;",
  });
}

}  // namespace vk
