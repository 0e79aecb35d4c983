#include "reports/summary_stream.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "reports/summary_time.h"

namespace vk {

namespace {

// Closes the query however a read ends, so the shared query object is free again.
class QueryCloser {
 public:
  explicit QueryCloser(TSqlQuery& query) : query_(query) {}
  ~QueryCloser() { query_.Close(); }

 private:
  TSqlQuery& query_;
};

}  // namespace

TSummaryRow ValueSummaryRow(const TCalculatingRpt& entry) {
  TSummaryRow row;
  row.entry = &entry;
  row.amount = SignedAmount(*entry.Calculating);
  for (size_t i = 0; i < kSummaryDenoms.size(); ++i)
    row.counts[i] = DenomFitCount(entry.Calculating->data, kSummaryDenoms[i]);
  return row;
}

void TSummaryTotals::Add(const TSummaryRow& row) {
  ++rows;
  total += row.amount;
  for (size_t i = 0; i < counters.size(); ++i) counters[i] += row.counts[i];
}

TSummaryReader::TSummaryReader(TSqlQuery& query, TSqlFilter filter)
    : FQuery(query), FFilter(std::move(filter)) {}

int64_t TSummaryReader::Count() {
  QueryCloser closer(FQuery);
  FQuery.Open(SummaryCountText(FFilter), FFilter.params);
  const int64_t count = FQuery.AsInteger(0);
  FDone = count == 0 || FQuery.IsNull(1);
  FBefore = FDone ? 0 : FQuery.AsInteger(1) + 1;
  FCounted = true;
  return count;
}

bool TSummaryReader::Next(size_t n, TCalculatingRptList& batch) {
  batch.Clear();
  if (!FCounted) Count();
  if (FDone || n == 0) return false;
  try {
    TSqlFilter filter = FFilter;
    filter.text += " AND r.id < :before_id";
    filter.params.emplace_back(std::in_place_type<int64_t>, FBefore);
    QueryCloser closer(FQuery);
    FQuery.Open(
        SummaryQueryText(filter, FQuery.Connection().Engine()) + "\nlimit " + std::to_string(n),
        filter.params);
    for (; !FQuery.Eof(); FQuery.Next()) {
      const std::string dateText = FQuery.AsString(2);
      const auto date = ParseDbDateTime(dateText);
      if (!date) throw EConvertError("'" + dateText + "' is not a valid date and time");
      batch.Add(ReportFromJson(FQuery.AsString(1)), FQuery.AsString(0), *date);
      FBefore = FQuery.AsInteger(3);
    }
  } catch (const std::exception& e) {
    batch.Clear();
    FDone = true;
    throw ESummaryReadError(e.what());
  }
  if (batch.Count() < n) FDone = true;
  return !batch.Empty();
}

TSummaryJob::TSummaryJob(std::unique_ptr<TSummaryReader> reader, int64_t rowCount,
                         std::unique_ptr<ISummaryWriter> writer, const TSummaryHeading& heading)
    : FReader(std::move(reader)), FRowCount(rowCount), FWriter(std::move(writer)) {
  FWriter->Begin(heading, rowCount);
}

bool TSummaryJob::Step(size_t n) {
  if (FFinished) return true;
  // A step always moves on; zero rows would read nothing and look like the end.
  n = std::max<size_t>(n, 1);
  if (FReader->Next(n, FBatch)) {
    for (const TCalculatingRpt& entry : FBatch) {
      const TSummaryRow row = ValueSummaryRow(entry);
      FTotals.Add(row);
      FWriter->Row(row);
    }
    FBatch.Clear();
    return false;
  }
  FWriter->End(FTotals);
  FFinished = true;
  return true;
}

void WriteSummaryList(ISummaryWriter& writer, const TSummaryHeading& heading,
                      const TCalculatingRptList& reports) {
  writer.Begin(heading, static_cast<int64_t>(reports.Count()));
  TSummaryTotals totals;
  for (const TCalculatingRpt& entry : reports) {
    const TSummaryRow row = ValueSummaryRow(entry);
    totals.Add(row);
    writer.Row(row);
  }
  writer.End(totals);
}

}  // namespace vk
