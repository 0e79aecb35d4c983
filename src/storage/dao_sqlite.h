// The catalogue of every SQL statement text the program runs against its database. The texts
// carry named parameters (":name"); callers bind values by position in the order in which the
// names first appear (see TSqlQuery).
#pragma once

#include <string>
#include <vector>

namespace vk {

class TDaoSqlite {
 public:
  TDaoSqlite() = delete;

  // Reports. Binding order: [id_user,] dt, count_type, isSn, amount, direction, note, currency,
  // workstation.
  static std::string addNewReport(bool noUser);
  // id, data
  static std::string addNewReportDetail();
  // direction, amount, note, currency, id_report
  static std::string updateReport();
  // data, id_report
  static std::string updateReportDetail();
  // idReport
  static std::string getReportDetails();
  // id_report, id_user, date
  static std::string addReportChanges();
  // id_rep_chng, text
  static std::string addReportChangeItem();
  static std::string beginTransaction();
  static std::string commitTransaction();
  static std::string rollbackTransaction();
  static std::string getCurrencues();
  static std::string lastInsertRowId();

  // Users. addNewUser: id_group, name, surname, password, dt_add, dt_last_login, active,
  // id_softnet.
  static std::string addNewUser();
  // password, id
  static std::string changeUserPassword();
  static std::string getUsers(bool activeOnly);
  // dt, id
  static std::string updateLoginDate();
  static std::string getGroups();
  // id
  static std::string deactivateUser();
  static std::string activateUser();
  // id (a user id): one row with that user's group id and its number of active users
  static std::string activeAccountsForGroup();

  // Structure. newStructure: the creation list of an empty file, in execution order.
  static std::vector<std::string> newStructure();
  // One column: the number of columns of that name in the table (0 or 1). The names are
  // pasted into the text, so only the program's own fixed names may be passed.
  static std::string columnExists(const std::string& table, const std::string& column);
  static std::string addSidColumn();
  // mode, prefix, checked: only the reports after the last one already checked.
  static std::string normalizeCountType();
  // The last report whose counting mode the normalisation has seen (one row, 0 when none), so
  // that a start looks only at the reports stored since the one before.
  static std::string createCountTypeMark();
  static std::string countTypeMark();
  // id_report
  static std::string setCountTypeMark();
  static std::string lastReportId();
  // Lookup indexes added on top of the creation list: without them opening one report or
  // listing the reports scans report_details whole. Each statement is safe to repeat.
  static std::vector<std::string> lookupIndexes();
  // The key of the spool entry a report row was stored from, so that storing the entry again
  // is recognised. addSpoolKeyColumn and spoolKeyIndex are the upgrade step; the index is
  // unique and leaves rows without a key (NULL) alone.
  static std::string addSpoolKeyColumn();
  static std::string spoolKeyIndex();
  // Every key a report was committed under, in the storing transaction: a correction is stored
  // under a key of its own, so one column per report would lose the first. createSpoolKeys and
  // copySpoolKeys (the keys of the column) are the upgrade step.
  static std::string createSpoolKeys();
  static std::string copySpoolKeys();
  // key: one row with the id of the report stored from that entry, or none
  static std::string reportBySpoolKey();
  // key, id: the reports column (the last key a row was stored under) and the key table.
  static std::string setReportSpoolKey();
  static std::string recordSpoolKey();
  // The stored documents that are not valid JSON: id_report, data.
  static std::string invalidDocuments();
  // The computer each report was stored on (NULL for reports stored before it was kept).
  static std::string addWorkstationColumn();
  // The login-wait columns of users (login_failures, login_first_failure, login_locked_until):
  // whole numbers, 0 by default.
  static std::string addUserCounterColumn(const std::string& column);
  // One column: every workstation name stored, in ascending order.
  static std::string workstations();

  // Banknote serial numbers. report_serials holds the numbers of every stored document up to
  // the report report_serials_mark names; the documents stored after it are read as they are
  // (a store writes nothing more), and the next start indexes them in bulk. An edited report
  // below the mark has its numbers replaced through report_serials_recent, which has no index
  // and joins report_serials in bulk too. dropRecentSerialsIndex removes the index earlier
  // versions kept on it (a database shared by several desks keeps it: each desk stores
  // into report_serials_recent as it goes).
  // insertReportSerials: id_report, list (a JSON array of [currency, denom, serial_no]);
  // deleteReportSerials: id_report; countSuspectSerials: serials (a JSON array of serial_no);
  // updateReportSuspectCount: count, id_report; setSerialsMark: id_report.
  static std::string createReportSerials();
  static std::vector<std::string> reportSerialsIndexes();
  static std::string createRecentSerials();
  static std::string recentSerialsIndex();
  static std::string dropRecentSerialsIndex();
  static std::string insertReportSerials();
  static std::vector<std::string> deleteReportSerials();
  static std::string anySuspectSerial();
  static std::string countSuspectSerials();
  static std::string updateReportSuspectCount();
  static std::string createSerialsMark();
  // One column, NULL when no report is marked yet.
  static std::string serialsMark();
  static std::string setSerialsMark();
  // About the number of rows waiting in report_serials_recent (one column).
  static std::string recentSerialsSpan();
  static std::vector<std::string> mergeRecentSerials();
  // The suspect list and the count of a report's numbers found on it, as kept in reports.
  static std::string createSuspectSerials();
  static std::string addSuspectCountColumn();

  // Grid queries. The report list and the user list take no parameters; the history takes
  // id_report.
  static std::string reportListQuery();
  // The same rows unordered, to be wrapped: sorted or filtered by the columns' captions.
  static std::string reportListSelect();
  // The report list read a page at a time: the number of its rows, and one page of them. The
  // page starts after `offset` rows counted from the newest report (fromNewest) or from the
  // oldest, in that direction; bounded pages count from the report :anchor (included) instead
  // of the list's end. Parameters: [anchor,] limit, offset.
  static std::string reportListCount();
  static std::string reportListPage(bool fromNewest, bool bounded);
  static std::string usersGridQuery();
  static std::string reportHistoryQuery();
};

}  // namespace vk
