// Producing a summary report and opening it: the title word, the choice of HTML or PDF, the
// file in the temporary folder, handing it to the associated program, and the state the summary
// window keeps between two summaries. The window itself only collects choices and shows boxes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/calculating_rpt.h"
#include "reports/summary_html.h"
#include "reports/summary_query.h"
#include "reports/summary_time.h"

namespace vk {

class ESummaryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The first line of the error box of a failed summary; the error's message follows it.
inline constexpr const char* kMsgGenerateFailed =
    "Nie udało się wygenerować lub otworzyć raportu.\r\n";

// "WYPLATA" when cash-in is not ticked, else "BILANS" when cash-out is ticked too, else "WPLATA".
std::string SummaryTitleWord(bool cashIn, bool cashOut);
// The title word as a page writes it ("WP&#321;ATA", "WYP&#321;ATA") and as a PDF draws it
// ("WPŁATA", "WYPŁATA"); "BILANS" stays in both.
std::string HtmlTitleWord(const std::string& word);
std::string PdfTitleWord(const std::string& word);

// What the associated program is asked to open: a file URL for a page (the browser wants one),
// the plain path for anything else.
std::string OpenReportTarget(const std::filesystem::path& path);
// The text of the error raised when no program could open the file: it names the extension.
std::string OpenReportFailureText(const std::filesystem::path& path);

// Asks the desktop to open a target with its associated program; true when it did.
using TFileOpener = std::function<bool(const std::string& target)>;
// Raises ESummaryError with OpenReportFailureText when the opener is unset or refuses.
void OpenReportFile(const std::filesystem::path& path, const TFileOpener& opener);

// Everything a PDF summary needs; BuildPdf (the PDF writer lives with the windows) draws it.
struct TSummaryDocument {
  TSummaryHeading heading;
  const TCalculatingRptList* reports = nullptr;
  std::filesystem::path folder;  // where the file is written
};
// Draws and saves the PDF and returns its path; raises on any failure.
using TPdfBuilder = std::function<std::filesystem::path(const TSummaryDocument& document)>;

// What the window needs to show after the preview button.
enum class TSummaryBox { None, Information, Error };
struct TSummaryOutcome {
  TSummaryBox box = TSummaryBox::None;
  std::string text;            // the box text
  std::filesystem::path file;  // the produced file, when there is one
};

// Where a summary goes and how it is opened. Unset members mean: the system temporary folder,
// the local clock, no PDF writer (a PDF summary then fails), no program to open with.
struct TSummaryOutputs {
  std::filesystem::path folder;
  TSummaryClock clock;
  TPdfBuilder buildPdf;
  TFileOpener open;
};

// Writes the summary of reports in the chosen format and opens it. Any failure is logged under
// "TfrmReport.generateReport" and comes back as the error box of the window.
TSummaryOutcome generateReport(const TSummaryChoices& choices, const TCalculatingRptList& reports,
                               const TSummaryOutputs& outputs);

// The summary window without its controls: the reports of the last summary and the report id
// asked for, and the preview button's whole flow.
class TReportSummary {
 public:
  TReportSummary(TSqlQuery& query, TdmUsers& users) : FQuery(query), FUsers(users) {}

  std::vector<TOperatorEntry> fillUsers() { return vk::fillUsers(FUsers); }
  std::vector<std::string> fillCurrency() { return vk::fillCurrency(FQuery); }

  // Checks the choices, reads the reports and produces the summary; the outcome says which box
  // to show, if any.
  TSummaryOutcome Preview(const TSummaryChoices& choices, const TSummaryOutputs& outputs);

  const TCalculatingRptList& Reports() const { return FReportsList; }
  int32_t RepId() const { return FrepId; }

 private:
  TSqlQuery& FQuery;
  TdmUsers& FUsers;
  TCalculatingRptList FReportsList;
  int32_t FrepId = -1;
};

}  // namespace vk
