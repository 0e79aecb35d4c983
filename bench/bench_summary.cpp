// Summary reports over the newest 10,000 / 100,000 of the million cached reports
// (bench_database.h): reading and converting the rows, the streamed HTML and PDF summaries from the
// preview button on, against a bare read of the same rows; and the PDF's cost a row, its texts laid
// out by the painter one by one (as before) against drawn from glyphs worked out once (us_per_row).
// The peak memory of whole summaries is measured per process by bench_million.
//
// With --preview=FOLDER it benchmarks nothing and writes one sample summary of each format,
// made from a throw-away database, into FOLDER (used by scripts/summary-preview).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_database.h"
#include "reports/summary_fixture.h"
#include "reports/summary_report.h"
#include "reports/ui/summary_pdf.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "users/dm_users.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxReports = 100000;

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-summary-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "bench_summary";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(argc, argv);
  return app;
}

TSqlConnection& Connection() {
  static TSqlConnection conn;
  if (!conn.IsOpen()) conn.OpenReadOnly(bench::MillionDataFolder() / kDatabaseFileName);
  return conn;
}

TSqlQuery& Query() {
  static TSqlQuery query(Connection());
  return query;
}

// Choices that cover the newest n reports: both kinds, every operator and currency.
TSummaryChoices Newest(int n) {
  TSummaryChoices c;
  c.dateFrom = bench::SampleDay(bench::kMillion - n);
  c.dateTo = bench::SampleDay(bench::kMillion - 1);
  return c;
}

// The newest n reports read and converted into one list, all at once.
int LoadNewest(int n, TCalculatingRptList& list) {
  return loadDataFromDB(Query(), Newest(n), -1, list);
}

void Finish(benchmark::State& state, int64_t n) {
  state.SetComplexityN(n);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["us_per_row"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

// The floor: the same rows read without turning them into report objects.
void BM_BareRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const TSqlFilter filter = BuildWhereClause(Newest(n), -1);
    size_t bytes = 0;
    Query().Open(SummaryQueryText(filter), filter.params);
    for (; !Query().Eof(); Query().Next())
      bytes += Query().AsString(1).size() + Query().AsString(0).size();
    Query().Close();
    benchmark::DoNotOptimize(bytes);
  }
  Finish(state, n);
}

// Reading and converting the rows in batches, as a summary does, without writing them.
void BM_StreamRead(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int64_t rows = 0;
  for (auto _ : state) {
    TSummaryReader reader(Query(), BuildWhereClause(Newest(n), -1));
    reader.Count();
    std::vector<TSummaryEntry> batch;
    TSummaryRow row;
    rows = 0;
    while (reader.Next(kSummaryBatchRows, batch))
      for (TSummaryEntry& entry : batch) {
        ReportFiguresFromJson(entry.document, entry.figures);
        ValueSummaryRow(entry.figures, row);
        rows += row.counts[0] >= 0;
      }
  }
  Finish(state, rows);
}

// A whole summary from the preview button on: counted, read, converted, written, streamed.
void Summary(benchmark::State& state, int format) {
  if (format == kFormatPdf) App();
  const int n = static_cast<int>(state.range(0));
  ScratchDir out;
  TSummaryOutputs outputs;
  outputs.folder = out.path();
  outputs.open = [](const std::string&) { return true; };
  outputs.makePdf = [](const fs::path& f) { return CreatePdfSummaryWriter(f, '.'); };
  TSummaryChoices choices = Newest(n);
  choices.reportFormat = format;
  for (auto _ : state) {
    TSummaryRun run(Query(), choices, outputs);
    const TSummaryOutcome outcome = run.RunToEnd();
    if (outcome.box != TSummaryBox::None) state.SkipWithError(outcome.text.c_str());
  }
  Finish(state, n);
}
void BM_SummaryHtml(benchmark::State& state) {
  Summary(state, kFormatHtml);
}
void BM_SummaryPdf(benchmark::State& state) {
  Summary(state, kFormatPdf);
}

// The PDF's own cost a row: the rows are in memory already, only drawing and saving is timed.
void PdfRows(benchmark::State& state, TPdfTextDrawing drawing) {
  App();
  const int n = static_cast<int>(state.range(0));
  TCalculatingRptList list;
  LoadNewest(n, list);
  ScratchDir out;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    const fs::path pdf =
        BuildPdf({{"BILANS", "Wszystkie", LocalNow()}, &list, out.path()}, '.', drawing);
    bytes = fs::file_size(pdf);
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  Finish(state, static_cast<int64_t>(list.Count()));
}
// Before: every text laid out by the painter.
void BM_PdfRowsLaidOut(benchmark::State& state) {
  PdfRows(state, TPdfTextDrawing::Layout);
}
// After: the summary's glyph runs.
void BM_PdfRowsGlyphs(benchmark::State& state) {
  PdfRows(state, TPdfTextDrawing::Glyphs);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(kMaxReports)->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_BareRead)->Apply(Sizes);
BENCHMARK(BM_StreamRead)->Apply(Sizes);
BENCHMARK(BM_SummaryHtml)->Apply(Sizes);
BENCHMARK(BM_SummaryPdf)->Apply(Sizes);
BENCHMARK(BM_PdfRowsLaidOut)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PdfRowsGlyphs)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// One summary of each format from 30 sample reports (two PDF pages) into folder.
int WritePreview(const fs::path& folder) {
  App();
  std::error_code ec;
  fs::create_directories(folder, ec);
  ScratchDir scratch;
  test::TSummaryDatabase db(scratch.path());
  bench::FillDatabase(db, 30);
  TSummaryOutputs outputs;
  outputs.folder = folder;
  outputs.open = [](const std::string& target) {
    std::printf("%s\n", target.c_str());
    return true;
  };
  outputs.makePdf = [](const fs::path& f) { return CreatePdfSummaryWriter(f); };
  TdmUsers users(db.Query(), [] { return std::string("S-1-0"); });
  users.Init();
  TReportSummary summary(db.Query(), users);
  int failures = 0;
  for (int format : {kFormatHtml, kFormatPdf}) {
    TSummaryChoices choices;
    choices.dateFrom = bench::SampleDay(0);
    choices.dateTo = bench::SampleDay(29);
    choices.reportFormat = format;
    const TSummaryOutcome outcome = summary.Preview(choices, outputs);
    if (outcome.box != TSummaryBox::None) {
      std::fprintf(stderr, "%s\n", outcome.text.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vk

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--preview=", 10) == 0) return vk::WritePreview(argv[i] + 10);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
