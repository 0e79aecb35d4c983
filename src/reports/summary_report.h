// Producing a summary report and opening it: the title word, the choice of HTML or PDF, the
// file in the temporary folder, handing it to the associated program, and the state the summary
// window keeps between two summaries. The window itself only collects choices and shows boxes.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "model/calculating_rpt.h"
#include "reports/summary_html.h"
#include "reports/summary_query.h"
#include "reports/summary_stream.h"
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
// The text of the error raised when no program could open the file: it names the extension and
// the file's full path.
std::string OpenReportFailureText(const std::filesystem::path& path);

// Asks the desktop to open a target with its associated program; true when it did.
using TFileOpener = std::function<bool(const std::string& target)>;
// Raises ESummaryError with OpenReportFailureText when the opener is unset or refuses.
void OpenReportFile(const std::filesystem::path& path, const TFileOpener& opener);

// A list of reports for the PDF writer's list form (BuildPdf): the heading, the reports and the
// folder the file goes to.
struct TSummaryDocument {
  TSummaryHeading heading;
  const TCalculatingRptList* reports = nullptr;
  std::filesystem::path folder;  // where the file is written
};

// Makes the writer of one format for the file at that path (the PDF writer lives with the
// windows, so the core is handed one).
using TSummaryWriterFactory =
    std::function<std::unique_ptr<ISummaryWriter>(const std::filesystem::path& file)>;

// Raised by a writer that cannot draw a text of its summary (a PDF writer whose font lacks a
// character) where another writer of the same format can: the summary is written again from
// the start by the writer that replacement makes.
class ESummaryWriterUnfit : public ESummaryError {
 public:
  ESummaryWriterUnfit(const std::string& what, TSummaryWriterFactory replacement)
      : ESummaryError(what), FReplacement(std::move(replacement)) {}
  const TSummaryWriterFactory& Replacement() const { return FReplacement; }

 private:
  TSummaryWriterFactory FReplacement;
};

// What the window needs to show after the preview button.
enum class TSummaryBox { None, Information, Error };
struct TSummaryOutcome {
  TSummaryBox box = TSummaryBox::None;
  std::string text;            // the box text
  std::filesystem::path file;  // the produced file, when there is one
};

// Where a summary goes and how it is opened. Unset members mean: the system temporary folder,
// the local clock, no PDF writer (a PDF summary then fails), no program to open with. A file
// names the exact file to write instead of the time-stamped one in the folder (the headless
// tool writes where it is told).
struct TSummaryOutputs {
  std::filesystem::path folder;
  std::filesystem::path file;
  TSummaryClock clock;
  TSummaryWriterFactory makePdf;
  TFileOpener open;
};

// One summary from the checks to the opened file, made a slice at a time so that a window can
// show its progress and stay responsive, and a tool can simply run it to the end. Every failure
// ends the run with the outcome the window shows: a row that cannot be read is logged under
// "TfrmReport.loadDataFromDB" and finds nothing; a row that cannot be valued or written, a file
// that cannot be made and a program that cannot open it are logged under
// "TfrmReport.generateReport" and give the error box. Destroying a run that is not done removes
// its half-written file and says nothing: that is how a summary is cancelled.
class TSummaryRun {
 public:
  // Checks the choices and counts the rows; unless that already decides the outcome, opens the
  // file and writes its heading.
  TSummaryRun(TSqlQuery& query, const TSummaryChoices& choices, const TSummaryOutputs& outputs);
  ~TSummaryRun();

  // Writes up to n more rows; after the last one the totals, then opens the file.
  void Step(size_t n);
  // Steps until the run is done.
  const TSummaryOutcome& RunToEnd();

  bool Done() const { return !FJob; }
  const TSummaryOutcome& Outcome() const { return FOutcome; }
  int64_t RowsDone() const;
  int64_t RowCount() const { return FRowCount; }
  int32_t RepId() const { return FrepId; }

 private:
  void Start();
  // The summary started again by the writer the error names, the unfit one's file removed.
  void Restart(const ESummaryWriterUnfit& error);
  void Fail(const std::exception& error);
  std::filesystem::path FileFor(const std::filesystem::path& folder, TLocalDateTime now,
                                std::string_view extension) const;

  TSqlQuery& FQuery;
  TSummaryChoices FChoices;
  TSummaryOutputs FOutputs;
  std::unique_ptr<TSummaryJob> FJob;
  TSummaryOutcome FOutcome;
  int64_t FRowCount = 0;
  int32_t FrepId = -1;
};

// The summary window without its controls: the report id asked for and the preview button's
// whole flow. The reports themselves pass through a summary row by row; none is kept.
class TReportSummary {
 public:
  TReportSummary(TSqlQuery& query, TdmUsers& users) : FQuery(query), FUsers(users) {}

  std::vector<TOperatorEntry> fillUsers() { return vk::fillUsers(FUsers); }
  std::vector<std::string> fillCurrency() { return vk::fillCurrency(FQuery); }
  std::vector<std::string> fillWorkstations() { return vk::fillWorkstations(FQuery); }

  // Starts the summary of the choices, to be stepped by the caller.
  std::unique_ptr<TSummaryRun> Start(const TSummaryChoices& choices,
                                     const TSummaryOutputs& outputs);
  // Checks the choices, reads the reports and produces the summary in one go; the outcome says
  // which box to show, if any.
  TSummaryOutcome Preview(const TSummaryChoices& choices, const TSummaryOutputs& outputs);

  int32_t RepId() const { return FrepId; }

 private:
  TSqlQuery& FQuery;
  TdmUsers& FUsers;
  int32_t FrepId = -1;
};

}  // namespace vk
