#include "reports/summary_query.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "base/log.h"
#include "model/amount.h"
#include "reports/summary_stream.h"
#include "reports/summary_time.h"
#include "storage/dao.h"
#include "storage/dao_sqlite.h"
#include "users/dm_users.h"

namespace vk {

namespace {

// Closes the query however the read ends, so the shared query object is free again.
class QueryCloser {
 public:
  explicit QueryCloser(TSqlQuery& query) : FQuery(query) {}
  ~QueryCloser() { FQuery.Close(); }

 private:
  TSqlQuery& FQuery;
};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<TOperatorEntry> fillUsers(TdmUsers& users) {
  std::vector<TOperatorEntry> entries;
  entries.push_back({kAllOperators, 0});
  for (const auto& [id, user] : users.UsersList())
    entries.push_back({user->name + " " + user->surname, id});
  return entries;
}

std::vector<std::string> fillCurrency(TSqlQuery& query) {
  std::vector<std::string> entries{kAllCurrencies};
  try {
    QueryCloser closer(query);
    query.Open(TDao(query).getCurrencues());
    for (; !query.Eof(); query.Next()) entries.push_back(query.AsString(0));
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.fillCurrency", e.what());
  }
  return entries;
}

std::vector<std::string> fillWorkstations(TSqlQuery& query) {
  std::vector<std::string> entries{kAllWorkstations};
  try {
    QueryCloser closer(query);
    query.Open(TDao(query).workstations());
    for (; !query.Eof(); query.Next()) entries.push_back(query.AsString(0));
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.fillWorkstations", e.what());
  }
  return entries;
}

std::optional<std::string> ValidateSummaryChoices(const TSummaryChoices& choices, int32_t& repId) {
  if (choices.rangeReport) {
    repId = -1;
    if (!choices.cashIn && !choices.cashOut) return std::string(kMsgNoOperationKind);
    return std::nullopt;
  }
  // The field takes digits only, so a valid id is never negative.
  const auto id = AllDigits(choices.reportIdText) ? TryStrToInt(choices.reportIdText)
                                                  : std::optional<int32_t>{};
  if (!id) return std::string(kMsgNoReportId);
  repId = *id;
  return std::nullopt;
}

namespace {

// The filter of a summary; withoutDirection: the reports of the range the direction rule leaves
// out instead.
TSqlFilter BuildFilter(const TSummaryChoices& choices, int32_t repId, bool withoutDirection) {
  TSqlFilter filter;
  filter.params.reserve(6);
  const auto number = [&filter](int64_t v) {
    filter.params.emplace_back(std::in_place_type<int64_t>, v);
  };
  const auto text = [&filter](std::string v) {
    filter.params.emplace_back(std::in_place_type<std::string>, std::move(v));
  };
  if (!choices.rangeReport) {
    filter.text = "r.id = :id_report";
    number(repId);
    return filter;
  }
  // Dates are kept as local "yyyy-mm-dd hh:nn:ss" text, so comparing text compares time.
  filter.text = "r.date BETWEEN :date_from AND :date_to";
  text(FormatDay(choices.dateFrom) + " 00:00:00");
  text(FormatDay(choices.dateTo) + " 23:59:59");
  if (withoutDirection) {
    filter.text +=
        " AND (r.direction IS NULL OR r.direction NOT IN (:direction_in, :direction_out))";
    number(0);
    number(1);
  } else if (choices.cashIn && choices.cashOut) {
    filter.text += " AND r.direction IN (:direction_in, :direction_out)";
    number(0);
    number(1);
  } else {
    filter.text += " AND r.direction = :direction";
    number(choices.cashIn ? 0 : 1);
  }
  if (choices.operatorId > 0) {
    filter.text += " AND r.id_user = :id_user";
    number(choices.operatorId);
  }
  if (choices.currency != kAllCurrencies) {
    filter.text += " AND r.currency = :currency";
    text(choices.currency);
  }
  if (!choices.workstation.empty()) {
    filter.text += " AND r.workstation = :workstation";
    text(choices.workstation);
  }
  return filter;
}

}  // namespace

TSqlFilter BuildWhereClause(const TSummaryChoices& choices, int32_t repId) {
  return BuildFilter(choices, repId, false);
}

std::optional<TSqlFilter> BuildLeftOutClause(const TSummaryChoices& choices) {
  if (!choices.rangeReport) return std::nullopt;
  return BuildFilter(choices, -1, true);
}

namespace {

// The reports a summary covers: those with a details row, filtered. Reports stored in background
// mode have no user: "all users" counts them as well, under "(tryb w tle)"; a chosen operator
// still means only that user's reports.
std::string SummarySource(const TSqlFilter& filter) {
  return "from reports r\n"
         "join report_details rd on r.id = rd.id_report\n"
         "left join users u on r.id_user = u.id\n"
         "where " +
         filter.text;
}

}  // namespace

std::string SummaryQueryText(const TSqlFilter& filter, TSqlEngine engine) {
  // format() is PostgreSQL's printf(); both print a missing name as nothing.
  const std::string print = engine == TSqlEngine::Postgres ? "format" : "printf";
  return "select CASE WHEN r.id_user IS NULL THEN '(tryb w tle)' "
         "ELSE " +
         print +
         "('%s %s', u.name, u.surname) END as operator, rd.data as details, "
         "r.date as date, r.id as id\n" +
         SummarySource(filter) + "\norder by r.id desc";
}

std::string SummaryCountText(const TSqlFilter& filter) {
  // Without the columns, so that counting never reads a stored document.
  return "select count(*), max(r.id)\n" + SummarySource(filter);
}

int64_t CountLeftOut(TSqlQuery& query, const TSummaryChoices& choices) {
  const std::optional<TSqlFilter> filter = BuildLeftOutClause(choices);
  if (!filter) return 0;
  try {
    query.Open(SummaryCountText(*filter), filter->params);
    const int64_t count = query.Eof() ? 0 : query.AsInteger(0);
    query.Close();
    return count;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.CountLeftOut", e.what());
    query.Close();
    return 0;
  }
}

int loadDataFromDB(TSqlQuery& query, const TSummaryChoices& choices, int32_t repId,
                   TCalculatingRptList& reports) {
  reports.Clear();
  try {
    TSummaryReader reader(query, BuildWhereClause(choices, repId));
    reader.Count();
    TCalculatingRptList batch;
    while (reader.Next(1000, batch))
      for (TCalculatingRpt& entry : batch)
        reports.Add(std::move(entry.Calculating), std::move(entry.OperatorName),
                    entry.ComputerDate);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.loadDataFromDB", e.what());
    reports.Clear();
    return 0;
  }
  return static_cast<int>(reports.Count());
}

}  // namespace vk
