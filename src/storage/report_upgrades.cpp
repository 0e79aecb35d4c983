/*
 * Runs the SQL that TDao supplies through the caller's one query. The repair begins and commits
 * its own transaction, so the caller must not have one open.
 */
#include "storage/report_upgrades.h"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "model/calculating.h"
#include "storage/dao.h"

namespace vk {

namespace {

constexpr const char* kSource = "TfrrMain.checkDatabaseStructure";

std::vector<std::pair<int64_t, std::string>> InvalidDocuments(TSqlQuery& query) {
  std::vector<std::pair<int64_t, std::string>> documents;
  query.Open(TDao(query).invalidDocuments());
  for (; !query.Eof(); query.Next()) documents.emplace_back(query.AsInteger(0), query.AsString(1));
  // The rows are copied out and the query closed first, because the same query then runs the
  // updates.
  query.Close();
  return documents;
}

}  // namespace

void CreateSpoolKeyTable(TSqlQuery& query) {
  query.ExecSQL(TDao(query).createSpoolKeys());
  query.ExecSQL(TDao(query).copySpoolKeys());
}

int RepairInvalidDocuments(TSqlQuery& query) {
  const auto documents = InvalidDocuments(query);
  // With nothing to repair, no transaction is begun.
  if (documents.empty()) return 0;
  const TDao dao(query);
  int repaired = 0;
  query.ExecSQL(dao.beginTransaction());
  try {
    for (const auto& [id, data] : documents) {
      std::string fixed = EscapeRawControlChars(data);
      // Escaping cures only raw control characters; text broken in another way still fails here
      // and must not be written back.
      if (!nlohmann::json::accept(fixed)) {
        AddToLog(llWarning, kSource, "stored document of report %d is not JSON, left as it is",
                 {id});
        continue;
      }
      query.ExecSQL(dao.updateReportDetail(), {std::move(fixed), id});
      ++repaired;
    }
    query.ExecSQL(dao.commitTransaction());
  } catch (...) {
    // A failed commit may already have ended the transaction, and a rollback error would replace
    // the one being raised again.
    if (query.Connection().InTransaction()) query.ExecSQL(dao.rollbackTransaction());
    throw;
  }
  if (repaired > 0)
    AddToLog(llInfo, kSource, "stored documents rewritten as valid JSON: %d", {repaired});
  return repaired;
}

}  // namespace vk
