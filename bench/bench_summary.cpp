// Summary reports over a database of up to 100,000 stored reports: reading and converting the
// rows, writing the HTML page, drawing the PDF, and the whole preview button; against a bare
// read of the same rows. Peak memory is reported with every figure (peak_rss_MB).
//
// With --preview=FOLDER it benchmarks nothing and writes one sample summary of each format,
// made from a throw-away database, into FOLDER (used by scripts/summary-preview).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "reports/summary_fixture.h"
#include "reports/summary_report.h"
#include "reports/ui/summary_pdf.h"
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

double PeakRssMb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "bench_summary";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(argc, argv);
  return app;
}

// Report n of a sample: cash-in and cash-out by turns, every 25th a voucher report, a few
// operators, one storing date a minute apart spread over March 2026.
TCalculating SampleReport(int n) {
  if (n % 50 == 49)
    return test::VoucherReport(n % 2, "Pluxee", std::to_string(100 + n % 900) + ".50");
  const std::string fit = std::to_string(1 + n % 40);
  TCalculating r = test::BanknoteReport(n % 2, n % 7 == 0 ? "EUR" : "PLN",
                                        {{"10", "3"},
                                         {"20", "2"},
                                         {"50", fit.c_str()},
                                         {"100", fit.c_str()},
                                         {"200", "1"},
                                         {"500", "0"}});
  r.note = "uwaga " + std::to_string(n);
  return r;
}

std::string SampleDate(int n) {
  const int minutes = n % (30 * 24 * 60);
  char buf[32];
  std::snprintf(buf, sizeof buf, "2026-03-%02d %02d:%02d:%02d", 1 + minutes / (24 * 60),
                minutes / 60 % 24, minutes % 60, n % 60);
  return buf;
}

// A database of `count` reports stored by the storage code in one transaction.
void FillDatabase(test::TSummaryDatabase& db, int count) {
  int32_t users[5];
  const char* names[5][2] = {{"Jan", "Kos"},
                             {"Ewa", "Lis"},
                             {"Olga", "Nowak"},
                             {"Piotr", "Wróbel"},
                             {"Anna", "Żak & Syn"}};
  for (int i = 0; i < 5; ++i) users[i] = db.AddUser(names[i][0], names[i][1]);
  db.Connection().Exec("BEGIN TRANSACTION");
  for (int n = 0; n < count; ++n) {
    TCalculating r = SampleReport(n);
    db.StoreInOpenTransaction(r, users[n % 5], SampleDate(n));
  }
  db.Connection().Exec("COMMIT TRANSACTION");
}

// The 100,000 reports, written once for the whole run; a range's first n rows are the newest n.
struct BenchData {
  ScratchDir dir;
  std::unique_ptr<test::TSummaryDatabase> db;
  BenchData() : db(std::make_unique<test::TSummaryDatabase>(dir.path())) {
    FillDatabase(*db, kMaxReports);
  }
};

BenchData& Data() {
  static BenchData data;
  return data;
}

// Choices that cover every sample report: both kinds, every operator and currency, all March.
TSummaryChoices AllReports() {
  TSummaryChoices c;
  c.dateFrom = test::Day(2026, 3, 1);
  c.dateTo = test::Day(2026, 3, 31);
  return c;
}

// The newest n reports, read and converted as the summary reads them (the summary's filter with
// a lower bound on the id, so that smaller sizes read fewer rows).
int LoadNewest(TSqlQuery& query, int n, TCalculatingRptList& list) {
  list.Clear();
  TSqlFilter filter = BuildWhereClause(AllReports(), -1);
  filter.text += " AND r.id > :lowest";
  filter.params.emplace_back(std::in_place_type<int64_t>, int64_t{kMaxReports - n});
  query.Open(SummaryQueryText(filter), filter.params);
  for (; !query.Eof(); query.Next())
    list.Add(ReportFromJson(query.AsString(1)), query.AsString(0),
             ParseDbDateTime(query.AsString(2)).value_or(TLocalDateTime{}));
  query.Close();
  return static_cast<int>(list.Count());
}

void Finish(benchmark::State& state, int n) {
  state.SetComplexityN(n);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
  state.counters["peak_rss_MB"] = PeakRssMb();
}

// The floor: the same rows read without turning them into report objects.
void BM_BareRead(benchmark::State& state) {
  auto& query = Data().db->Query();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    TSqlFilter filter = BuildWhereClause(AllReports(), -1);
    filter.text += " AND r.id > :lowest";
    filter.params.emplace_back(std::in_place_type<int64_t>, int64_t{kMaxReports - n});
    size_t bytes = 0;
    query.Open(SummaryQueryText(filter), filter.params);
    for (; !query.Eof(); query.Next()) bytes += query.AsString(1).size() + query.AsString(0).size();
    query.Close();
    benchmark::DoNotOptimize(bytes);
  }
  Finish(state, n);
}

void BM_LoadDataFromDB(benchmark::State& state) {
  auto& query = Data().db->Query();
  TCalculatingRptList list;
  if (state.range(0) == kMaxReports) {
    // The summary's own read, filter and all.
    for (auto _ : state) benchmark::DoNotOptimize(loadDataFromDB(query, AllReports(), -1, list));
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(LoadNewest(query, state.range(0), list));
  }
  Finish(state, static_cast<int>(list.Count()));
}

void BM_HtmlWrite(benchmark::State& state) {
  TCalculatingRptList list;
  LoadNewest(Data().db->Query(), static_cast<int>(state.range(0)), list);
  ScratchDir out;
  const TLocalDateTime now = LocalNow();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = BuildHtml({"BILANS", "Wszystkie", now}, list);
    bytes = page.size();
    SaveHtmlToTemp(page, out.path(), now);
  }
  state.counters["page_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  Finish(state, static_cast<int>(list.Count()));
}

void BM_PdfWrite(benchmark::State& state) {
  App();
  TCalculatingRptList list;
  LoadNewest(Data().db->Query(), static_cast<int>(state.range(0)), list);
  ScratchDir out;
  uintmax_t bytes = 0;
  for (auto _ : state) {
    const fs::path pdf = BuildPdf({{"BILANS", "Wszystkie", LocalNow()}, &list, out.path()}, '.');
    bytes = fs::file_size(pdf);
  }
  state.counters["file_MB"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
  Finish(state, static_cast<int>(list.Count()));
}

// The preview button from the checks to the written page, all 100,000 reports.
void BM_PreviewHtml(benchmark::State& state) {
  ScratchDir out;
  TSummaryOutputs outputs;
  outputs.folder = out.path();
  outputs.open = [](const std::string&) { return true; };
  TCalculatingRptList list;
  for (auto _ : state) {
    if (loadDataFromDB(Data().db->Query(), AllReports(), -1, list) < 1)
      state.SkipWithError("empty");
    TSummaryRun run(Data().db->Query(), AllReports(), outputs);
    const TSummaryOutcome outcome = run.RunToEnd();
    if (outcome.box != TSummaryBox::None) state.SkipWithError(outcome.text.c_str());
  }
  Finish(state, static_cast<int>(list.Count()));
}

void BM_PreviewPdf(benchmark::State& state) {
  App();
  ScratchDir out;
  TSummaryOutputs outputs;
  outputs.folder = out.path();
  outputs.open = [](const std::string&) { return true; };
  outputs.makePdf = [](const fs::path& f) { return CreatePdfSummaryWriter(f, '.'); };
  TSummaryChoices choices = AllReports();
  choices.reportFormat = kFormatPdf;
  TCalculatingRptList list;
  for (auto _ : state) {
    if (loadDataFromDB(Data().db->Query(), choices, -1, list) < 1) state.SkipWithError("empty");
    TSummaryRun run(Data().db->Query(), choices, outputs);
    const TSummaryOutcome outcome = run.RunToEnd();
    if (outcome.box != TSummaryBox::None) state.SkipWithError(outcome.text.c_str());
  }
  Finish(state, static_cast<int>(list.Count()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(30000)->Arg(kMaxReports)->Unit(benchmark::kMillisecond)->Iterations(1);
  b->Complexity(benchmark::oN);
}

BENCHMARK(BM_BareRead)->Apply(Sizes);
BENCHMARK(BM_LoadDataFromDB)->Apply(Sizes);
BENCHMARK(BM_HtmlWrite)->Apply(Sizes);
BENCHMARK(BM_PdfWrite)->Apply(Sizes);
BENCHMARK(BM_PreviewHtml)->Arg(kMaxReports)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PreviewPdf)->Arg(kMaxReports)->Unit(benchmark::kMillisecond)->Iterations(1);

// One summary of each format from 30 sample reports (two PDF pages) into folder.
int WritePreview(const fs::path& folder) {
  App();
  std::error_code ec;
  fs::create_directories(folder, ec);
  ScratchDir scratch;
  test::TSummaryDatabase db(scratch.path());
  FillDatabase(db, 30);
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
    TSummaryChoices choices = AllReports();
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
