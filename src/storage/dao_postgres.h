// The PostgreSQL twins of the statements of TDaoSqlite that PostgreSQL's dialect words
// differently. Each gives the same rows (the same column names, values and order) as its SQLite
// twin for the same data, and takes the same parameters in the same order. Statements both
// engines read alike are not repeated here (see TDao).
#pragma once

#include <string>
#include <vector>

namespace vk {

// The function the structure makes on the server: name(text) is the text with FoldCase applied
// (base/text_utf.h), for searches that set letter case aside as SQLite's do.
inline constexpr const char* kFoldFunction = "vk_fold";

class TDaoPostgres {
 public:
  TDaoPostgres() = delete;

  static std::string foldFunction();

  // The inserts return the new row's id (RETURNING id) instead of last_insert_rowid().
  static std::string addNewReport(bool noUser);
  static std::string addNewReportDetail();
  // The report's row and its document in one statement (one round trip to a shared server):
  // the parameters of addNewReport, then head and tail, the document's text on either side of
  // the id the server gives the row.
  static std::string addNewReportWithDetail(bool noUser);
  // A new report's row, document, serial numbers and suspect count in one statement, which the
  // server applies whole or not at all without a transaction around it. Parameters: list (as for
  // insertReportSerials), those of addNewReport, then head and tail (as for
  // addNewReportWithDetail); the statement returns the new id.
  static std::string addNewReportAtOnce(bool noUser);
  static std::string updateReport();
  static std::string updateReportDetail();
  static std::string addReportChanges();
  static std::string getCurrencues();
  static std::string lastInsertRowId();
  static std::string addNewUser();
  static std::string activeAccountsForGroup();

  // Every table, index and fixed row, each statement safe to repeat; text columns compare and
  // sort byte by byte (COLLATE "C") as SQLite's do.
  static std::vector<std::string> newStructure();
  static std::string columnExists(const std::string& table, const std::string& column);
  // table: one row, its number of tables of that name (0 or 1).
  static std::string tableExists();
  static std::string addSidColumn();
  static std::string normalizeCountType();
  static std::string setCountTypeMark();
  static std::string addSpoolKeyColumn();
  static std::string createSpoolKeys();
  static std::string copySpoolKeys();
  static std::string invalidDocuments();
  static std::string addSuspectCountColumn();
  static std::string addWorkstationColumn();
  static std::string addUserCounterColumn(const std::string& column);

  static std::string createReportSerials();
  static std::string createRecentSerials();
  static std::string createSuspectSerials();
  static std::string insertReportSerials();
  // A new report's numbers and its count of suspect ones in one statement: on a shared server
  // every statement of a store is a round trip. Parameters: id_report, list (as for
  // insertReportSerials).
  static std::string insertNewReportSerials();
  static std::string countSuspectSerials();
  static std::string recentSerialsSpan();
  static std::vector<std::string> mergeRecentSerials();

  static std::string reportListQuery();
  static std::string reportListSelect();
  static std::string reportListPage(bool fromNewest, bool bounded);
  static std::string usersGridQuery();
  static std::string reportHistoryQuery();
};

}  // namespace vk
