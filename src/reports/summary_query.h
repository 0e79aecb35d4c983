// What a summary report covers: the choices of the summary window, the lists it offers, the
// checks before a summary is made, and reading the chosen stored reports from the database.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/calculating_rpt.h"
#include "storage/sql.h"

namespace vk {

class TdmUsers;

// The operator entry that stands for every operator, and the currency entry for every currency.
inline constexpr const char* kAllOperators = "Wszyscy";
inline constexpr const char* kAllCurrencies = "Wszystkie";

// Texts of the information boxes of the summary window.
inline constexpr const char* kMsgNoOperationKind =
    "Zaznacz przynajmniej jeden typ operacji — wpłata lub wypłata.";
inline constexpr const char* kMsgNoReportId =
    "W przypadku wyboru tylko jednego raportu musisz wskazać jego ID.";
inline constexpr const char* kMsgNothingFound =
    "Nie wygenerowano żadnego raportu — w podanym zakresie nie ma danych.";

// Everything the user chose in the summary window.
struct TSummaryChoices {
  bool rangeReport = true;  // "Zakres"; false: "Id raportu"
  bool cashIn = true;       // "Wpłata"
  bool cashOut = true;      // "Wypłata"
  std::chrono::year_month_day dateFrom{};
  std::chrono::year_month_day dateTo{};
  int32_t operatorId = 0;  // id bound to the chosen operator entry; 0 = every operator
  std::string currency = kAllCurrencies;  // text of the chosen currency entry
  std::string reportIdText;               // what stands in the report id field
  std::string workstation;                // the desk that stored the reports; "" = every desk
  int reportFormat = 0;                   // 0 HTML, 1 PDF
};

inline constexpr int kFormatHtml = 0;
inline constexpr int kFormatPdf = 1;

// One entry of the operator list: what it shows and the user id it stands for.
struct TOperatorEntry {
  std::string caption;
  int32_t id = 0;
};

// "Wszyscy" (id 0), then every active user as "name surname" in the users module's order.
// Errors of the users module propagate.
std::vector<TOperatorEntry> fillUsers(TdmUsers& users);

// "Wszystkie", then every distinct stored currency in ascending order. A database error is
// logged under "TfrmReport.fillCurrency" and the entries read before it stay.
std::vector<std::string> fillCurrency(TSqlQuery& query);

// The workstation entry that stands for every desk.
inline constexpr const char* kAllWorkstations = "Wszystkie";

// "Wszystkie", then every workstation name stored, in ascending order. A database error is
// logged under "TfrmReport.fillWorkstations" and the entries read before it stay. The window
// offers the choice only when more than one name is stored.
std::vector<std::string> fillWorkstations(TSqlQuery& query);

// The checks of the preview button. Nothing when the summary may be made, with repId set to the
// report id asked for (-1 in range mode); otherwise the text of the information box to show.
std::optional<std::string> ValidateSummaryChoices(const TSummaryChoices& choices, int32_t& repId);

// Filter conditions (joined with AND) with their values in binding order. No value the user
// chose is ever part of the text.
struct TSqlFilter {
  std::string text;
  std::vector<TSqlValue> params;
};
TSqlFilter BuildWhereClause(const TSummaryChoices& choices, int32_t repId);
// The reports of the chosen range that the summary leaves out for having no direction (neither
// cash-in nor cash-out: stored in background mode), under the same other choices. None in
// single-report mode.
std::optional<TSqlFilter> BuildLeftOutClause(const TSummaryChoices& choices);
// How many reports that filter finds; a database error is logged and counts as none.
int64_t CountLeftOut(TSqlQuery& query, const TSummaryChoices& choices);

// The whole summary statement for a filter: operator, details, date and id of every stored
// report that has a details row and an existing user, newest report first.
std::string SummaryQueryText(const TSqlFilter& filter, TSqlEngine engine = TSqlEngine::Sqlite);
// How many reports that statement gives, and the newest id among them (NULL when none).
std::string SummaryCountText(const TSqlFilter& filter);

// Replaces the content of reports with the stored reports the choices cover, newest first, and
// returns how many there are (all of them in memory at once: a summary itself streams them, see
// TSummaryReader). A database error or a storing date that cannot be read is logged
// under "TfrmReport.loadDataFromDB"; the list is then left empty and the result is 0.
int loadDataFromDB(TSqlQuery& query, const TSummaryChoices& choices, int32_t repId,
                   TCalculatingRptList& reports);

}  // namespace vk
