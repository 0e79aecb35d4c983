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

namespace {

void ValueData(int32_t direction, const TCalculatingData& data, TSummaryRow& row) {
  row.amount = SignedAmount(direction, data);
  for (size_t i = 0; i < kSummaryDenoms.size(); ++i)
    row.counts[i] = DenomFitCount(data, kSummaryDenoms[i]);
  row.currency = data.currency;
}

}  // namespace

TSummaryRow ValueSummaryRow(const TCalculatingRpt& entry) {
  TSummaryRow row;
  ValueData(entry.Calculating->direction, entry.Calculating->data, row);
  row.operatorName = entry.OperatorName;
  row.date = entry.ComputerDate;
  return row;
}

void ValueSummaryRow(const TReportFigures& figures, TSummaryRow& row) {
  ValueData(figures.direction, figures.data, row);
}

void ValueSummaryEntry(TSummaryEntry& entry) {
  ReportFiguresFromJson(entry.document, entry.figures);
  entry.fault = nullptr;
  try {
    ValueSummaryRow(entry.figures, entry.row);
  } catch (...) {
    entry.fault = std::current_exception();
  }
  entry.row.operatorName = entry.operatorName;
  entry.row.date = entry.date;
  entry.valued = true;
}

void TSummaryTotals::Add(const TSummaryRow& row) {
  ++rows;
  total += row.amount;
  for (size_t i = 0; i < counters.size(); ++i) counters[i] += row.counts[i];
  TCurrencyTotal& own = byCurrency[row.currency];
  own.total += row.amount;
  for (size_t i = 0; i < counters.size(); ++i) own.counters[i] += row.counts[i];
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

template <typename TAdd>
size_t TSummaryReader::Read(size_t n, TAdd&& add) {
  if (!FCounted) Count();
  if (FDone || n == 0) return 0;
  size_t rows = 0;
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
      add(FQuery.AsString(0), *date, FQuery.AsString(1));
      FBefore = FQuery.AsInteger(3);
      ++rows;
    }
  } catch (const std::exception& e) {
    FDone = true;
    throw ESummaryReadError(e.what());
  }
  if (rows < n) FDone = true;
  return rows;
}

bool TSummaryReader::Next(size_t n, TCalculatingRptList& batch) {
  batch.Clear();
  try {
    return Read(n, [&batch](std::string name, TLocalDateTime date, const std::string& document) {
             batch.Add(ReportFromJson(document), std::move(name), date);
           }) > 0;
  } catch (const ESummaryReadError&) {
    batch.Clear();
    throw;
  }
}

bool TSummaryReader::Next(size_t n, std::vector<TSummaryEntry>& batch) {
  // The entries are overwritten in place, so their texts keep their memory from batch to batch.
  size_t used = 0;
  try {
    Read(n, [&](std::string name, TLocalDateTime date, std::string document) {
      if (used == batch.size()) batch.emplace_back();
      TSummaryEntry& entry = batch[used++];
      entry.operatorName = std::move(name);
      entry.date = date;
      entry.document = std::move(document);
      entry.valued = false;
    });
  } catch (const ESummaryReadError&) {
    batch.clear();
    throw;
  }
  batch.resize(used);
  return used > 0;
}

TSummaryJob::TSummaryJob(std::unique_ptr<TSummaryReader> reader, int64_t rowCount,
                         std::unique_ptr<ISummaryWriter> writer, const TSummaryHeading& heading)
    : FReader(std::move(reader)),
      FRowCount(rowCount),
      FWriter(std::move(writer)),
      FFile(FWriter->File()) {
  FThread = std::thread([this] { Work(); });
  TTask begin;
  begin.kind = TTask::TKind::Begin;
  begin.heading = heading;
  try {
    Post(std::move(begin));
    Wait();
  } catch (...) {
    // The thread is not left running behind a job that was never made.
    Stop();
    throw;
  }
}

TSummaryJob::~TSummaryJob() {
  Stop();
}

void TSummaryJob::Stop() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard lock(FMutex);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

bool TSummaryJob::Step(size_t n) {
  if (FFinished) return true;
  // A step always moves on; zero rows would read nothing and look like the end.
  n = std::max<size_t>(n, 1);
  bool more;
  try {
    more = FReader->Next(n, FBatch);
  } catch (const ESummaryReadError&) {
    // A row read earlier that cannot be valued or written came first.
    Wait();
    throw;
  }
  TTask task;
  if (more) {
    FRowsRead += static_cast<int64_t>(FBatch.size());
    // When the writing lags behind (a PDF), this side would only wait: it values the rows
    // itself. When it is the slower side (a page), the job's thread does.
    bool behind;
    {
      std::lock_guard lock(FMutex);
      behind = !FTasks.empty();
    }
    if (behind)
      for (TSummaryEntry& entry : FBatch) ValueSummaryEntry(entry);
    task.rows.swap(FBatch);
    Post(std::move(task));
    return false;
  }
  task.kind = TTask::TKind::End;
  Post(std::move(task));
  Wait();
  FFinished = true;
  return true;
}

// Batches read and not yet written; with more than this, reading waits for the writing.
constexpr size_t kBatchesAhead = 4;

void TSummaryJob::Post(TTask task) {
  std::unique_lock lock(FMutex);
  FDone.wait(lock, [this] { return FError || FTasks.size() < kBatchesAhead; });
  RaiseError();
  FTasks.push_back(std::move(task));
  // A batch written earlier comes back to be filled again.
  if (FBatch.empty() && !FSpare.empty()) {
    FBatch.swap(FSpare.back());
    FSpare.pop_back();
  }
  FWake.notify_one();
}

void TSummaryJob::Wait() {
  std::unique_lock lock(FMutex);
  FDone.wait(lock, [this] { return FError || (FTasks.empty() && !FBusy); });
  RaiseError();
}

// Called with FMutex held.
void TSummaryJob::RaiseError() {
  if (FError) std::rethrow_exception(FError);
}

void TSummaryJob::Write(TTask& task) {
  switch (task.kind) {
    case TTask::TKind::Begin:
      FWriter->Begin(task.heading, FRowCount);
      return;
    case TTask::TKind::End:
      FWriter->End(FTotals);
      return;
    case TTask::TKind::Rows:
      for (TSummaryEntry& entry : task.rows) {
        if (!entry.valued) ValueSummaryEntry(entry);
        if (entry.fault) std::rethrow_exception(entry.fault);
        FTotals.Add(entry.row);
        FWriter->Row(entry.row);
      }
      return;
  }
}

void TSummaryJob::Work() {
  std::unique_lock lock(FMutex);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || !FTasks.empty(); });
    if (FStop) break;
    TTask task = std::move(FTasks.front());
    FTasks.pop_front();
    FBusy = true;
    lock.unlock();
    std::exception_ptr error;
    try {
      Write(task);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    FBusy = false;
    if (error) {
      // Nothing more is written: what waits is dropped, and the next call raises the error.
      FError = error;
      FTasks.clear();
    }
    if (!task.rows.empty() && FSpare.size() < kBatchesAhead) FSpare.push_back(std::move(task.rows));
    FDone.notify_all();
  }
  lock.unlock();
  // An unfinished writer removes its file.
  FWriter.reset();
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
