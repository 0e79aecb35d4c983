/*
 * Picks, for each statement the program needs, the SQL text that the connection's engine can read.
 * A method either branches on FPostgres between the two static catalogues or, where one wording
 * serves both engines, returns the TDaoSqlite text directly. Nothing is executed or bound here:
 * the caller receives text, binds its parameters and runs it. A change to an unbranched TDaoSqlite
 * text therefore reaches PostgreSQL as well, and must stay readable there or gain a twin and a
 * branch.
 */
#include "storage/dao.h"

#include "storage/dao_postgres.h"
#include "storage/dao_sqlite.h"

namespace vk {

// With noUser the PostgreSQL text writes NULL in place of :id_user, so that parameter does not
// exist and must not be bound. That text also returns the new id as a result row.
std::string TDao::addNewReport(bool noUser) const {
  return FPostgres ? TDaoPostgres::addNewReport(noUser) : TDaoSqlite::addNewReport(noUser);
}

std::string TDao::addNewReportDetail() const {
  return FPostgres ? TDaoPostgres::addNewReportDetail() : TDaoSqlite::addNewReportDetail();
}

std::string TDao::updateReport() const {
  return FPostgres ? TDaoPostgres::updateReport() : TDaoSqlite::updateReport();
}

std::string TDao::updateReportDetail() const {
  return FPostgres ? TDaoPostgres::updateReportDetail() : TDaoSqlite::updateReportDetail();
}

std::string TDao::getReportDetails() const {
  return TDaoSqlite::getReportDetails();
}

std::string TDao::addReportChanges() const {
  return FPostgres ? TDaoPostgres::addReportChanges() : TDaoSqlite::addReportChanges();
}

std::string TDao::addReportChangeItem() const {
  return TDaoSqlite::addReportChangeItem();
}

std::string TDao::beginTransaction() const {
  return TDaoSqlite::beginTransaction();
}

std::string TDao::commitTransaction() const {
  return TDaoSqlite::commitTransaction();
}

std::string TDao::rollbackTransaction() const {
  return TDaoSqlite::rollbackTransaction();
}

std::string TDao::getCurrencues() const {
  return FPostgres ? TDaoPostgres::getCurrencues() : TDaoSqlite::getCurrencues();
}

// On PostgreSQL this is lastval(), the newest sequence value of the session from whichever table.
// It has to be read before another insert draws an id, and it fails when the session has drawn
// none; rows of report_serials_recent draw one too.
std::string TDao::lastInsertRowId() const {
  return FPostgres ? TDaoPostgres::lastInsertRowId() : TDaoSqlite::lastInsertRowId();
}

std::string TDao::addNewUser() const {
  return FPostgres ? TDaoPostgres::addNewUser() : TDaoSqlite::addNewUser();
}

std::string TDao::changeUserPassword() const {
  return TDaoSqlite::changeUserPassword();
}

std::string TDao::getUsers(bool activeOnly) const {
  return TDaoSqlite::getUsers(activeOnly);
}

std::string TDao::updateLoginDate() const {
  return TDaoSqlite::updateLoginDate();
}

std::string TDao::getGroups() const {
  return TDaoSqlite::getGroups();
}

std::string TDao::deactivateUser() const {
  return TDaoSqlite::deactivateUser();
}

std::string TDao::activateUser() const {
  return TDaoSqlite::activateUser();
}

// The PostgreSQL text gives one row even for an unknown user: a NULL id and a count of 0.
std::string TDao::activeAccountsForGroup() const {
  return FPostgres ? TDaoPostgres::activeAccountsForGroup() : TDaoSqlite::activeAccountsForGroup();
}

// The statements must run in list order, since later tables reference earlier ones:
// report_details, for example, needs reports.
std::vector<std::string> TDao::newStructure() const {
  return FPostgres ? TDaoPostgres::newStructure() : TDaoSqlite::newStructure();
}

// The names become part of the text instead of being bound, so they must be plain identifiers.
// PostgreSQL lowers both before comparing: SID is looked up as sid.
std::string TDao::columnExists(const std::string& table, const std::string& column) const {
  return FPostgres ? TDaoPostgres::columnExists(table, column)
                   : TDaoSqlite::columnExists(table, column);
}

std::string TDao::addSidColumn() const {
  return FPostgres ? TDaoPostgres::addSidColumn() : TDaoSqlite::addSidColumn();
}

// Only reports with an id above :checked are touched on PostgreSQL, and those already holding
// :mode are skipped, so a repeated run rewrites nothing.
std::string TDao::normalizeCountType() const {
  return FPostgres ? TDaoPostgres::normalizeCountType() : TDaoSqlite::normalizeCountType();
}

std::string TDao::createCountTypeMark() const {
  return TDaoSqlite::createCountTypeMark();
}

std::string TDao::countTypeMark() const {
  return TDaoSqlite::countTypeMark();
}

// On PostgreSQL the mark is a single row with id 1; setting it again replaces its id_report.
std::string TDao::setCountTypeMark() const {
  return FPostgres ? TDaoPostgres::setCountTypeMark() : TDaoSqlite::setCountTypeMark();
}

std::string TDao::lastReportId() const {
  return TDaoSqlite::lastReportId();
}

std::vector<std::string> TDao::lookupIndexes() const {
  return TDaoSqlite::lookupIndexes();
}

std::string TDao::addSpoolKeyColumn() const {
  return FPostgres ? TDaoPostgres::addSpoolKeyColumn() : TDaoSqlite::addSpoolKeyColumn();
}

std::string TDao::spoolKeyIndex() const {
  return TDaoSqlite::spoolKeyIndex();
}

std::string TDao::reportBySpoolKey() const {
  return TDaoSqlite::reportBySpoolKey();
}

std::string TDao::setReportSpoolKey() const {
  return TDaoSqlite::setReportSpoolKey();
}

std::string TDao::recordSpoolKey() const {
  return TDaoSqlite::recordSpoolKey();
}

std::string TDao::createSpoolKeys() const {
  return FPostgres ? TDaoPostgres::createSpoolKeys() : TDaoSqlite::createSpoolKeys();
}

// Needs both the spool_keys table and the spool_key column of reports. On PostgreSQL a key already
// present is skipped, which lets the copy be repeated.
std::string TDao::copySpoolKeys() const {
  return FPostgres ? TDaoPostgres::copySpoolKeys() : TDaoSqlite::copySpoolKeys();
}

// The PostgreSQL text calls vk_jsonb, which newStructure creates, so the structure has to be in
// place first. Rows whose data is NULL are not reported.
std::string TDao::invalidDocuments() const {
  return FPostgres ? TDaoPostgres::invalidDocuments() : TDaoSqlite::invalidDocuments();
}

std::string TDao::addWorkstationColumn() const {
  return FPostgres ? TDaoPostgres::addWorkstationColumn() : TDaoSqlite::addWorkstationColumn();
}

std::string TDao::addUserCounterColumn(const std::string& column) const {
  return FPostgres ? TDaoPostgres::addUserCounterColumn(column)
                   : TDaoSqlite::addUserCounterColumn(column);
}

std::string TDao::workstations() const {
  return TDaoSqlite::workstations();
}

std::string TDao::createReportSerials() const {
  return FPostgres ? TDaoPostgres::createReportSerials() : TDaoSqlite::createReportSerials();
}

std::vector<std::string> TDao::reportSerialsIndexes() const {
  return TDaoSqlite::reportSerialsIndexes();
}

std::string TDao::createRecentSerials() const {
  return FPostgres ? TDaoPostgres::createRecentSerials() : TDaoSqlite::createRecentSerials();
}

std::string TDao::recentSerialsIndex() const {
  return TDaoSqlite::recentSerialsIndex();
}

// On PostgreSQL :list is a JSON array of [currency, denom, serial] entries and position counts
// from 1: [["PLN","100","A1"],["PLN","50","B2"]] stores A1 at position 1 and B2 at 2.
std::string TDao::insertReportSerials() const {
  return FPostgres ? TDaoPostgres::insertReportSerials() : TDaoSqlite::insertReportSerials();
}

std::vector<std::string> TDao::deleteReportSerials() const {
  return TDaoSqlite::deleteReportSerials();
}

std::string TDao::anySuspectSerial() const {
  return TDaoSqlite::anySuspectSerial();
}

// Repeats count on PostgreSQL: with A1 listed as suspect, the array ["A1","A1"] gives 2.
std::string TDao::countSuspectSerials() const {
  return FPostgres ? TDaoPostgres::countSuspectSerials() : TDaoSqlite::countSuspectSerials();
}

std::string TDao::updateReportSuspectCount() const {
  return TDaoSqlite::updateReportSuspectCount();
}

// On PostgreSQL this is the distance between the lowest and highest rid plus one, not a row count:
// rids 5, 6 and 9 give 5, and an empty table gives 0. Gaps in the numbering make it larger than
// the number of rows.
std::string TDao::recentSerialsSpan() const {
  return FPostgres ? TDaoPostgres::recentSerialsSpan() : TDaoSqlite::recentSerialsSpan();
}

// The number of statements depends on the engine, so the caller runs the whole list in order.
// PostgreSQL's single statement both empties the recent table and fills report_serials.
std::vector<std::string> TDao::mergeRecentSerials() const {
  return FPostgres ? TDaoPostgres::mergeRecentSerials() : TDaoSqlite::mergeRecentSerials();
}

std::string TDao::createSuspectSerials() const {
  return FPostgres ? TDaoPostgres::createSuspectSerials() : TDaoSqlite::createSuspectSerials();
}

std::string TDao::addSuspectCountColumn() const {
  return FPostgres ? TDaoPostgres::addSuspectCountColumn() : TDaoSqlite::addSuspectCountColumn();
}

std::string TDao::reportListQuery() const {
  return FPostgres ? TDaoPostgres::reportListQuery() : TDaoSqlite::reportListQuery();
}

std::string TDao::reportListSelect() const {
  return FPostgres ? TDaoPostgres::reportListSelect() : TDaoSqlite::reportListSelect();
}

std::string TDao::reportListCount() const {
  return TDaoSqlite::reportListCount();
}

// :anchor exists only when bounded is true and must be bound only then. On PostgreSQL, with ids 1
// to 10, anchor 8, limit 3 and offset 3, paging from the newest gives 5, 4, 3. Paging from the
// oldest returns ascending ids, so a newest-first display has to reverse them.
std::string TDao::reportListPage(bool fromNewest, bool bounded) const {
  return FPostgres ? TDaoPostgres::reportListPage(fromNewest, bounded)
                   : TDaoSqlite::reportListPage(fromNewest, bounded);
}

std::string TDao::usersGridQuery() const {
  return FPostgres ? TDaoPostgres::usersGridQuery() : TDaoSqlite::usersGridQuery();
}

std::string TDao::reportHistoryQuery() const {
  return FPostgres ? TDaoPostgres::reportHistoryQuery() : TDaoSqlite::reportHistoryQuery();
}

// Both engines take the table through :name. PostgreSQL compares it as given, without lowering it,
// so a table created unquoted must be named in lower case.
std::string TDao::tableExists() const {
  return FPostgres ? TDaoPostgres::tableExists()
                   : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = :name";
}

}  // namespace vk
