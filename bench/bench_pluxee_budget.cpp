// The KX-22's Pluxee voucher budget with many vouchers: the search with its cut-offs next to the
// plain depth-first search whose first solution it must find.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "device/pluxee_plain_search.h"
#include "device/ukx22.h"

namespace vk {
namespace {

// 200 distinct vouchers of each of the four values.
std::string PluxeeText(int perValue) {
  std::string text = "Tryb liczenia: Pluxee\n";
  int serial = 0;
  for (int i = 0; i < perValue; ++i) {
    for (const char* code : {"010", "020", "050", "100"}) {
      std::string tail = std::to_string(++serial);
      text += "31010" + std::string(code) + std::string(22 - tail.size(), '0') + tail + "\n";
    }
  }
  return text;
}

TKX22::TDenomCounts PlainBudget(int64_t count, int64_t total) {
  std::array<int64_t, 4> chosen{};
  TKX22::TDenomCounts budget;
  if (!test::PlainSearch({200, 200, 200, 200}, 0, count, total, chosen)) return budget;
  const char* names[] = {"100", "50", "20", "10"};
  for (int i = 0; i < 4; ++i) {
    if (chosen[i] > 0) budget[names[i]] = static_cast<int32_t>(chosen[i]);
  }
  return budget;
}

// (count, total, whether the plain search is quick enough to check against): solvable cases,
// and ones without a solution that make the plain search walk nearly everything.
constexpr struct {
  int32_t count;
  int32_t total;
  bool checkPlain;
} kBudgetCases[] = {
    {400, 26000, true},  {800, 36000, true},  {437, 18310, true},
    {700, 69990, false}, {799, 36000, false}, {300, 29990, false},
};

void BM_PluxeeDenominationBudget(benchmark::State& state) {
  const auto& c = kBudgetCases[state.range(0)];
  const std::string text = PluxeeText(200);
  TKX22::TDenomCounts result;
  for (auto _ : state) {
    result = TKX22::PluxeeDenominationBudget(text, c.count, c.total);
    benchmark::DoNotOptimize(result);
  }
  if (c.checkPlain && result != PlainBudget(c.count, c.total)) {
    state.SkipWithError("first solution differs from the plain search");
  }
  state.counters["solved"] = result.empty() ? 0 : 1;
}

void BM_SearchPluxeeBudget(benchmark::State& state) {
  const auto& c = kBudgetCases[state.range(0)];
  for (auto _ : state) {
    auto result = TKX22::SearchPluxeeBudget({200, 200, 200, 200}, c.count, c.total);
    benchmark::DoNotOptimize(result);
  }
}

void BM_PlainSearch(benchmark::State& state) {
  const auto& c = kBudgetCases[state.range(0)];
  for (auto _ : state) {
    auto result = PlainBudget(c.count, c.total);
    benchmark::DoNotOptimize(result);
  }
}

BENCHMARK(BM_PluxeeDenominationBudget)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPluxeeBudget)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainSearch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk
