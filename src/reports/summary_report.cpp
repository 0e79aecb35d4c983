#include "reports/summary_report.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/log.h"
#include "platform/program.h"

namespace vk {

namespace {

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
  return text;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::string SummaryTitleWord(bool cashIn, bool cashOut) {
  if (!cashIn) return "WYPLATA";
  if (cashOut) return "BILANS";
  return "WPLATA";
}

// "WYPLATA" holds "PLATA" but not "WPLATA", so the order of the two replacements is free.
std::string HtmlTitleWord(const std::string& word) {
  return ReplaceAll(ReplaceAll(word, "WYPLATA", "WYP&#321;ATA"), "WPLATA", "WP&#321;ATA");
}

std::string PdfTitleWord(const std::string& word) {
  return ReplaceAll(ReplaceAll(word, "WYPLATA", "WYPŁATA"), "WPLATA", "WPŁATA");
}

std::string OpenReportTarget(const std::filesystem::path& path) {
  std::string text = path.string();
  if (Lower(path.extension().string()) != ".html") return text;
  std::replace(text.begin(), text.end(), '\\', '/');
  // An absolute POSIX path brings its own leading slash; the URL has room for exactly one.
  if (!text.empty() && text.front() == '/') text.erase(0, 1);
  return "file:///" + text;
}

std::string OpenReportFailureText(const std::filesystem::path& path) {
  // The cashier's system is named only where it is Windows.
#ifdef _WIN32
  const char* system = "System Windows";
#else
  const char* system = "System";
#endif
  return std::string(system) + " nie znalazł programu do otwarcia pliku " +
         path.extension().string() + ".";
}

void OpenReportFile(const std::filesystem::path& path, const TFileOpener& opener) {
  if (!opener || !opener(OpenReportTarget(path))) throw ESummaryError(OpenReportFailureText(path));
}

TSummaryOutcome generateReport(const TSummaryChoices& choices, const TCalculatingRptList& reports,
                               const TSummaryOutputs& outputs) {
  TSummaryOutcome outcome;
  try {
    const std::string word = SummaryTitleWord(choices.cashIn, choices.cashOut);
    const TLocalDateTime now = Now(outputs.clock);
    const std::filesystem::path folder =
        outputs.folder.empty() ? platform::TempFolder() : outputs.folder;
    if (choices.reportFormat == kFormatPdf) {
      if (!outputs.buildPdf) throw ESummaryError("no PDF writer available");
      TSummaryDocument document{{PdfTitleWord(word), choices.currency, now}, &reports, folder};
      outcome.file = outputs.buildPdf(document);
    } else {
      const std::string page = BuildHtml({HtmlTitleWord(word), choices.currency, now}, reports);
      outcome.file = SaveHtmlToTemp(page, folder, now);
    }
    OpenReportFile(outcome.file, outputs.open);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.generateReport", e.what());
    outcome.box = TSummaryBox::Error;
    outcome.text = std::string(kMsgGenerateFailed) + e.what();
  }
  return outcome;
}

TSummaryOutcome TReportSummary::Preview(const TSummaryChoices& choices,
                                        const TSummaryOutputs& outputs) {
  if (auto refusal = ValidateSummaryChoices(choices, FrepId))
    return {TSummaryBox::Information, *refusal, {}};
  if (loadDataFromDB(FQuery, choices, FrepId, FReportsList) < 1)
    return {TSummaryBox::Information, kMsgNothingFound, {}};
  return generateReport(choices, FReportsList, outputs);
}

}  // namespace vk
