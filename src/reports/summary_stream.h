// A summary made row by row: the stored reports are read in small batches, each row is valued
// once and handed to the writer of the chosen format, and the totals grow as the rows pass, so
// the memory a summary takes does not depend on how many reports it covers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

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

// One row of a summary with the values every format shows.
struct TSummaryRow {
  const TCalculatingRpt* entry = nullptr;               // report, operator name, storing date
  TAmount amount;                                       // SignedAmount of the report
  std::array<int64_t, kSummaryDenoms.size()> counts{};  // DenomFitCount per column
};

// Values a row by the summary's rules; raises as SignedAmount and DenomFitCount do.
TSummaryRow ValueSummaryRow(const TCalculatingRpt& entry);

// The total line, accumulated row by row.
struct TSummaryTotals {
  int64_t rows = 0;
  TAmount total;
  std::array<int64_t, kSummaryDenoms.size()> counters{};
  void Add(const TSummaryRow& row);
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

 private:
  TSqlQuery& FQuery;
  TSqlFilter FFilter;
  int64_t FBefore = 0;  // the next batch takes reports with a smaller id
  bool FCounted = false;
  bool FDone = false;
};

// A summary in progress: reader, writer and totals. Step writes the next rows; after the last
// one it writes the totals and the file is complete. Destroying an unfinished job removes its
// file (that is how a summary is cancelled).
class TSummaryJob {
 public:
  // Takes a reader that has been counted and a writer that has not begun yet.
  TSummaryJob(std::unique_ptr<TSummaryReader> reader, int64_t rowCount,
              std::unique_ptr<ISummaryWriter> writer, const TSummaryHeading& heading);

  // Writes up to n more rows; true once the summary is complete. Raises ESummaryReadError for a
  // row that cannot be read and the errors of valuing and writing a row.
  bool Step(size_t n);
  bool Finished() const { return FFinished; }
  int64_t RowsDone() const { return FTotals.rows; }
  int64_t RowCount() const { return FRowCount; }
  const TSummaryTotals& Totals() const { return FTotals; }
  const std::filesystem::path& File() const { return FWriter->File(); }

 private:
  std::unique_ptr<TSummaryReader> FReader;
  int64_t FRowCount;
  std::unique_ptr<ISummaryWriter> FWriter;
  TCalculatingRptList FBatch;
  TSummaryTotals FTotals;
  bool FFinished = false;
};

// Writes every row of a list through a writer (the list form of BuildHtml and BuildPdf).
void WriteSummaryList(ISummaryWriter& writer, const TSummaryHeading& heading,
                      const TCalculatingRptList& reports);

}  // namespace vk
