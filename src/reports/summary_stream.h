// A summary made row by row: the stored reports are read in small batches, each row is valued
// once and handed to the writer of the chosen format, and the totals grow as the rows pass, so
// the memory a summary takes does not depend on how many reports it covers.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/amount.h"
#include "model/calculating_rpt.h"
#include "reports/summary_html.h"
#include "reports/summary_query.h"
#include "storage/sql.h"

namespace vk {

// The stored reports could not be read or turned into report objects: the summary then finds
// nothing, as it always did for a row it cannot read.
class ESummaryReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One row of a summary with the values every format shows. It owns its texts, so a row can be
// handed on to a writer working in the background.
struct TSummaryRow {
  TLocalDateTime date{};                                // when the report was stored
  std::string operatorName;                             // name and surname joined by one blank
  std::string currency;                                 // the currency of the report's data
  TAmount amount;                                       // SignedAmount of the report
  std::array<int64_t, kSummaryDenoms.size()> counts{};  // DenomFitCount per column
};

// Values a row by the summary's rules; raises as SignedAmount and DenomFitCount do.
TSummaryRow ValueSummaryRow(const TCalculatingRpt& entry);
// The same for a report's figures, into row (whose texts keep their memory for the next row).
void ValueSummaryRow(const TReportFigures& figures, TSummaryRow& row);

// One stored report as a streamed summary reads it: who stored it, when, and its document.
// Whichever side of the summary has time for it reads the document into figures and values
// the row (valued set); a row that cannot be valued keeps its fault, to be raised in row order.
struct TSummaryEntry {
  std::string operatorName;
  TLocalDateTime date{};
  std::string document;
  TReportFigures figures;
  TSummaryRow row;
  std::exception_ptr fault;
  bool valued = false;
};

// Reads the entry's document and values its row, as told above.
void ValueSummaryEntry(TSummaryEntry& entry);

// The total line, accumulated row by row; also per currency, since amounts and notes of
// different currencies (or vouchers) must never be added into one figure.
struct TSummaryTotals {
  struct TCurrencyTotal {
    TAmount total;
    std::array<int64_t, kSummaryDenoms.size()> counters{};
  };
  int64_t rows = 0;
  TAmount total;
  std::array<int64_t, kSummaryDenoms.size()> counters{};
  std::map<std::string, TCurrencyTotal> byCurrency;  // ascending by currency text
  void Add(const TSummaryRow& row);
  // More than one currency: each gets a total line of its own.
  bool Mixed() const { return byCurrency.size() > 1; }
};

// One output format. Begin comes once, then Row for every row in order, then End, which
// finishes and closes the file. A writer destroyed before End has returned removes its
// half-written file, so a failed or cancelled summary leaves nothing behind.
class ISummaryWriter {
 public:
  virtual ~ISummaryWriter() = default;
  virtual void Begin(const TSummaryHeading& heading, int64_t rowCount) = 0;
  virtual void Row(const TSummaryRow& row) = 0;
  virtual void End(const TSummaryTotals& totals) = 0;
  virtual const std::filesystem::path& File() const = 0;
};

// Rows a summary reads and writes in one go: enough to make a statement's cost vanish, few
// enough that the batch's report objects take next to no memory.
inline constexpr size_t kSummaryBatchRows = 500;

// Reads the rows of a summary statement newest first, a batch at a time. Each batch is one
// short statement on the query, so between two batches the shared query and the database are
// free for other work (a report arriving, the report list).
class TSummaryReader {
 public:
  TSummaryReader(TSqlQuery& query, TSqlFilter filter);

  // How many rows the summary has. It also fixes the newest report it covers, so a report
  // stored while the summary is being written never joins it half-way. Raises ESqlError.
  int64_t Count();
  // The next rows (at most n) in place of batch's content; false when none are left. Raises
  // ESummaryReadError when a row cannot be read or converted.
  bool Next(size_t n, TCalculatingRptList& batch);
  // The same rows with their documents not read yet.
  bool Next(size_t n, std::vector<TSummaryEntry>& batch);

 private:
  // Reads the next rows, handing each one's operator, date and document to add.
  template <typename TAdd>
  size_t Read(size_t n, TAdd&& add);

  TSqlQuery& FQuery;
  TSqlFilter FFilter;
  int64_t FBefore = 0;  // the next batch takes reports with a smaller id
  bool FCounted = false;
  bool FDone = false;
};

// A summary in progress: reader, writer and totals. Step reads the next rows; after the last
// one the totals are written and the file is complete. The rows are valued and written on a
// thread of the job's own while the calling thread reads the next ones from the database (which
// stays the caller's alone); only a few batches wait between the two. The writer is used and
// destroyed on that thread only. Destroying an unfinished job stops it and removes its file
// (that is how a summary is cancelled).
class TSummaryJob {
 public:
  // Takes a reader that has been counted and a writer that has not begun yet; raises what the
  // writer's Begin raises.
  TSummaryJob(std::unique_ptr<TSummaryReader> reader, int64_t rowCount,
              std::unique_ptr<ISummaryWriter> writer, const TSummaryHeading& heading);
  ~TSummaryJob();
  TSummaryJob(const TSummaryJob&) = delete;
  TSummaryJob& operator=(const TSummaryJob&) = delete;

  // Reads up to n more rows and hands them on; true once the summary is complete. Raises what
  // the old row-by-row way raised first: ESummaryReadError for a batch that cannot be read, the
  // errors of valuing and writing a row (possibly one read in an earlier step).
  bool Step(size_t n);
  bool Finished() const { return FFinished; }
  // Rows read so far; all of them are written once the job has finished.
  int64_t RowsDone() const { return FRowsRead; }
  int64_t RowCount() const { return FRowCount; }
  // Valid once the job has finished.
  const TSummaryTotals& Totals() const { return FTotals; }
  const std::filesystem::path& File() const { return FFile; }

 private:
  struct TTask {
    enum class TKind { Begin, Rows, End } kind = TKind::Rows;
    std::vector<TSummaryEntry> rows;
    TSummaryHeading heading;  // for Begin
  };
  void Post(TTask task);
  void Wait();
  void Stop();
  void RaiseError();
  void Work();
  void Write(TTask& task);

  std::unique_ptr<TSummaryReader> FReader;
  int64_t FRowCount;
  std::unique_ptr<ISummaryWriter> FWriter;  // used on the job's thread only
  std::filesystem::path FFile;
  std::vector<TSummaryEntry> FBatch;
  int64_t FRowsRead = 0;
  bool FFinished = false;

  // Shared with the job's thread, under FMutex.
  std::mutex FMutex;
  std::condition_variable FWake;  // work or the stop for the thread
  std::condition_variable FDone;  // a task done, or an error
  std::deque<TTask> FTasks;
  std::vector<std::vector<TSummaryEntry>> FSpare;  // written batches, to be filled again
  std::exception_ptr FError;
  bool FBusy = false;
  bool FStop = false;

  // The job's thread's own.
  TSummaryTotals FTotals;

  std::thread FThread;
};

// Writes every row of a list through a writer (the list form of BuildHtml and BuildPdf).
void WriteSummaryList(ISummaryWriter& writer, const TSummaryHeading& heading,
                      const TCalculatingRptList& reports);

}  // namespace vk
