#include "reports/summary_report.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/ascii_case.h"
#include "base/log.h"
#include "platform/private_file.h"

namespace vk {

namespace {

std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement is never searched again: after
  // "WPLATA" at 0 becomes the 11 characters "WP&#321;ATA", it goes on at 11. The searched text
  // must not be empty, since an empty one matches everywhere and the loop would not end.
  for (size_t pos = text.find(what); pos != std::string::npos;
       pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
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
  if (LowerAscii(path.extension().string()) != ".html") return text;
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
  // The path in full, so that the cashier can open the file by hand.
  return std::string(system) + " nie znalazł programu do otwarcia pliku " +
         path.extension().string() + ".\r\nOtwórz go ręcznie: " + path.string();
}

void OpenReportFile(const std::filesystem::path& path, const TFileOpener& opener) {
  // The unset opener is tested first, because calling an empty std::function would throw
  // std::bad_function_call instead of the error with the readable text.
  if (!opener || !opener(OpenReportTarget(path))) throw ESummaryError(OpenReportFailureText(path));
}

std::filesystem::path TSummaryRun::FileFor(const std::filesystem::path& folder, TLocalDateTime now,
                                           std::string_view extension) const {
  // An explicitly named file wins over folder, time stamp and extension, and is not created here.
  if (!FOutputs.file.empty()) return FOutputs.file;
  // Made anew under a name nobody else could have planted; the writer then fills it.
  return CreateSummaryFile(folder, now, extension);
}

TSummaryRun::TSummaryRun(TSqlQuery& query, const TSummaryChoices& choices,
                         const TSummaryOutputs& outputs)
    : FQuery(query), FChoices(choices), FOutputs(outputs) {
  if (auto refusal = ValidateSummaryChoices(choices, FrepId)) {
    FOutcome = {TSummaryBox::Information, *refusal, {}};
    return;
  }
  Start();
}

TSummaryRun::~TSummaryRun() = default;

void TSummaryRun::Start() {
  TSqlQuery& query = FQuery;
  const TSummaryChoices& choices = FChoices;
  auto reader = std::make_unique<TSummaryReader>(query, BuildWhereClause(choices, FrepId));
  try {
    FRowCount = reader->Count();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrmReport.loadDataFromDB", e.what());
    FRowCount = 0;
  }
  if (FRowCount < 1) {
    FOutcome = {TSummaryBox::Information, kMsgNothingFound, {}};
    return;
  }
  try {
    const std::string word = SummaryTitleWord(choices.cashIn, choices.cashOut);
    const TLocalDateTime now = Now(FOutputs.clock);
    const std::filesystem::path folder =
        FOutputs.folder.empty() ? platform::PrivateTempFolder() : FOutputs.folder;
    // A day is long enough for any reader still to have the file open.
    RemoveOldSummaryFiles(folder, std::filesystem::file_time_type::clock::now() - kSummaryFileLife);
    std::unique_ptr<ISummaryWriter> writer;
    TSummaryHeading heading{HtmlTitleWord(word), choices.currency, now};
    heading.leftOut = CountLeftOut(query, choices);
    if (choices.reportFormat == kFormatPdf) {
      if (!FOutputs.makePdf) throw ESummaryError("no PDF writer available");
      heading.titleWord = PdfTitleWord(word);
      writer = FOutputs.makePdf(FileFor(folder, now, ".pdf"));
    } else {
      writer = CreateHtmlSummaryWriter(FileFor(folder, now, ".html"));
    }
    FJob = std::make_unique<TSummaryJob>(std::move(reader), FRowCount, std::move(writer), heading);
  } catch (const ESummaryWriterUnfit& e) {
    Restart(e);
  } catch (const std::exception& e) {
    Fail(e);
  }
}

void TSummaryRun::Restart(const ESummaryWriterUnfit& error) {
  // Taken before the job goes: the error may be the one the job keeps.
  const TSummaryWriterFactory replacement = error.Replacement();
  const std::string what = error.what();
  FJob.reset();
  if (!replacement) {
    Fail(ESummaryError(what));
    return;
  }
  AddToLog(llDebug, "TfrmReport.generateReport", "%s: written again by another writer", {what});
  FOutputs.makePdf = replacement;
  Start();
}

void TSummaryRun::Fail(const std::exception& error) {
  AddToLog(llError, "TfrmReport.generateReport", error.what());
  // Dropping the job also makes Done() true, which ends the loop in RunToEnd.
  FJob.reset();  // removes the half-written file
  FOutcome = {TSummaryBox::Error, std::string(kMsgGenerateFailed) + error.what(), {}};
}

int64_t TSummaryRun::RowsDone() const {
  // Without a job there is nothing left to ask, so the full count is reported, however the run
  // ended.
  return FJob ? FJob->RowsDone() : FRowCount;
}

void TSummaryRun::Step(size_t n) {
  if (!FJob) return;
  try {
    if (!FJob->Step(n)) return;
  } catch (const ESummaryWriterUnfit& e) {
    Restart(e);
    return;
  } catch (const ESummaryReadError& e) {
    AddToLog(llError, "TfrmReport.loadDataFromDB", e.what());
    FJob.reset();
    FOutcome = {TSummaryBox::Information, kMsgNothingFound, {}};
    return;
  } catch (const std::exception& e) {
    Fail(e);
    return;
  }
  // The file is complete: it stays, whether or not a program can open it.
  FOutcome.file = FJob->File();
  FJob.reset();
  try {
    OpenReportFile(FOutcome.file, FOutputs.open);
  } catch (const std::exception& e) {
    const std::filesystem::path file = FOutcome.file;
    Fail(e);
    FOutcome.file = file;
  }
}

const TSummaryOutcome& TSummaryRun::RunToEnd() {
  while (!Done()) Step(kSummaryBatchRows);
  return FOutcome;
}

std::unique_ptr<TSummaryRun> TReportSummary::Start(const TSummaryChoices& choices,
                                                   const TSummaryOutputs& outputs) {
  auto run = std::make_unique<TSummaryRun>(FQuery, choices, outputs);
  FrepId = run->RepId();
  return run;
}

TSummaryOutcome TReportSummary::Preview(const TSummaryChoices& choices,
                                        const TSummaryOutputs& outputs) {
  // RunToEnd returns a reference into the run, which dies at the end of this statement; returning
  // by value copies the outcome before that.
  return Start(choices, outputs)->RunToEnd();
}

}  // namespace vk
