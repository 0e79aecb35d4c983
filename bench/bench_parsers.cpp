// LoadData of every model on each of its fixtures, next to the cost of only the regular
// expressions it runs (the floor any implementation pays): the matching of one LoadData call is
// recorded and replayed alone, so the floor follows the models' own patterns. The ratio says
// what cutting, cleaning and document building add.
#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/codepage.h"
#include "device/dev_controller.h"
#include "device/device_types.h"
#include "device/fixture_reports.h"
#include "device/regex.h"

namespace vk {
namespace {

using test::kFixtureReports;

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(VK_FIXTURES_DIR) + "/" + name + ".txt", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return DecodeCp1250(bytes);
}

// A controller of the fixture's model with the text it parses.
struct TSubject {
  explicit TSubject(const test::TFixtureReport& report)
      : text(Fixture(report.name)),
        controller(CreateDevController(report.type, "COM1", false, report.dino, report.pluxee)) {}
  std::string text;
  std::unique_ptr<TDevController> controller;
};

// The matching of one LoadData of the subject.
std::unique_ptr<TRegexTrace> TraceOf(TSubject& subject) {
  auto trace = std::make_unique<TRegexTrace>();
  benchmark::DoNotOptimize(subject.controller->LoadData(subject.text));
  trace->Stop();
  return trace;
}

void BM_LoadData(benchmark::State& state) {
  const auto& report = kFixtureReports[state.range(0)];
  state.SetLabel(report.name);
  TSubject subject(report);
  for (auto _ : state) benchmark::DoNotOptimize(subject.controller->LoadData(subject.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.text.size()));
}

void BM_RegexesOnly(benchmark::State& state) {
  const auto& report = kFixtureReports[state.range(0)];
  state.SetLabel(report.name);
  TSubject subject(report);
  const auto trace = TraceOf(subject);
  for (auto _ : state) benchmark::DoNotOptimize(trace->Replay());
  state.counters["patterns"] = static_cast<double>(trace->Calls());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * subject.text.size()));
}

// Both in turns of a few dozen runs, timed in processor time, so that a busy machine slows both
// alike and the ratio holds.
void BM_LoadDataVsRegexes(benchmark::State& state) {
  constexpr int kRuns = 32;
  const auto& report = kFixtureReports[state.range(0)];
  state.SetLabel(report.name);
  TSubject subject(report);
  const auto trace = TraceOf(subject);
  double loadData = 0;
  double regexes = 0;
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    for (int i = 0; i < kRuns; ++i) {
      benchmark::DoNotOptimize(subject.controller->LoadData(subject.text));
    }
    const std::clock_t middle = std::clock();
    for (int i = 0; i < kRuns; ++i) benchmark::DoNotOptimize(trace->Replay());
    loadData += static_cast<double>(middle - start);
    regexes += static_cast<double>(std::clock() - middle);
  }
  const double runs = static_cast<double>(state.iterations()) * kRuns;
  state.counters["loaddata_us"] = loadData * 1e6 / CLOCKS_PER_SEC / runs;
  state.counters["regexes_us"] = regexes * 1e6 / CLOCKS_PER_SEC / runs;
  state.counters["ratio"] = regexes > 0 ? loadData / regexes : 0;
}

BENCHMARK(BM_LoadData)->DenseRange(0, test::kFixtureReportCount - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegexesOnly)
    ->DenseRange(0, test::kFixtureReportCount - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadDataVsRegexes)
    ->DenseRange(0, test::kFixtureReportCount - 1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk
