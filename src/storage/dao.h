// The statement catalogue in the dialect of a connection's engine: TDaoSqlite's texts on SQLite,
// their TDaoPostgres twins on PostgreSQL (and TDaoSqlite's where both engines read a text alike).
// The parameters and their binding order are TDaoSqlite's.
#pragma once

#include <string>
#include <vector>

#include "storage/sql.h"

namespace vk {

// Lets code that prepares statements stay unaware of the engine: it builds a TDao from whatever it
// holds, an engine value, a connection or a query, and asks for texts by purpose. The three
// constructors chain down to one flag, which the methods consult when the dialects differ. The
// object keeps no connection and no text, so it is cheap to make where it is needed and may
// outlive its source. Its texts suit only connections of the engine it was built for.
class TDao {
 public:
  // Every engine value other than Postgres selects the SQLite texts, so a further engine would
  // need its own handling here.
  explicit TDao(TSqlEngine engine) : FPostgres(engine == TSqlEngine::Postgres) {}
  // The engine is read once, during construction, and no reference to the connection is kept.
  explicit TDao(const TSqlConnection& connection) : TDao(connection.Engine()) {}
  // Goes through the query's own connection, so the text matches the engine that will run it.
  explicit TDao(const TSqlQuery& query) : TDao(query.Connection()) {}

  std::string addNewReport(bool noUser) const;
  std::string addNewReportDetail() const;
  std::string updateReport() const;
  std::string updateReportDetail() const;
  std::string getReportDetails() const;
  std::string addReportChanges() const;
  std::string addReportChangeItem() const;
  std::string beginTransaction() const;
  std::string commitTransaction() const;
  std::string rollbackTransaction() const;
  std::string getCurrencues() const;
  std::string lastInsertRowId() const;
  std::string addNewUser() const;
  std::string changeUserPassword() const;
  std::string getUsers(bool activeOnly) const;
  std::string updateLoginDate() const;
  std::string getGroups() const;
  std::string deactivateUser() const;
  std::string activateUser() const;
  std::string activeAccountsForGroup() const;
  std::vector<std::string> newStructure() const;
  std::string columnExists(const std::string& table, const std::string& column) const;
  std::string addSidColumn() const;
  std::string normalizeCountType() const;
  std::string createCountTypeMark() const;
  std::string countTypeMark() const;
  std::string setCountTypeMark() const;
  std::string lastReportId() const;
  std::vector<std::string> lookupIndexes() const;
  std::string addSpoolKeyColumn() const;
  std::string spoolKeyIndex() const;
  std::string reportBySpoolKey() const;
  std::string setReportSpoolKey() const;
  std::string recordSpoolKey() const;
  std::string createSpoolKeys() const;
  std::string copySpoolKeys() const;
  std::string invalidDocuments() const;
  std::string addWorkstationColumn() const;
  std::string addUserCounterColumn(const std::string& column) const;
  std::string workstations() const;
  std::string createReportSerials() const;
  std::vector<std::string> reportSerialsIndexes() const;
  std::string createRecentSerials() const;
  std::string recentSerialsIndex() const;
  std::string insertReportSerials() const;
  std::vector<std::string> deleteReportSerials() const;
  std::string anySuspectSerial() const;
  std::string countSuspectSerials() const;
  std::string updateReportSuspectCount() const;
  std::string recentSerialsSpan() const;
  std::vector<std::string> mergeRecentSerials() const;
  std::string createSuspectSerials() const;
  std::string addSuspectCountColumn() const;
  std::string reportListQuery() const;
  std::string reportListSelect() const;
  std::string reportListCount() const;
  std::string reportListPage(bool fromNewest, bool bounded) const;
  std::string usersGridQuery() const;
  std::string reportHistoryQuery() const;
  // Only on PostgreSQL (SQLite asks sqlite_master): one row, the number of tables named :name.
  std::string tableExists() const;

  // For callers whose steps, not only their texts, differ by engine, such as reading a new id from
  // a RETURNING row.
  bool Postgres() const { return FPostgres; }

 private:
  // Set by the constructor and changed by no method.
  bool FPostgres;
};

}  // namespace vk
