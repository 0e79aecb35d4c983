// LoadData of the line-pattern models on their fixtures, next to the cost of their regular
// expressions alone on the same text, and the Pluxee voucher budget with many vouchers.

#include <benchmark/benchmark.h>

#include <array>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/dev_controller.h"
#include "device/regex.h"
#include "device/ukx12.h"
#include "device/ukx20.h"
#include "device/ukx22.h"
#include "device/ukx36.h"
#include "device/ukx7.h"
#include "platform/codepage.h"

namespace vk {
namespace {

// Each device model is timed twice on one fixture: LoadData on a controller, then the bare
// expressions of a pattern table, so the gap between the two shows the cost of the code around the
// matching. The tables are literals of their own, so a changed expression in a model has to be
// repeated here for the comparison to hold. The second half generates a text of voucher numbers,
// times the Pluxee budget on it and on bare counts, and checks the solvable cases against an
// exhaustive search.
struct TPattern {
  const char* pattern;
  unsigned options;
  bool all;  // all matches rather than the first
};

constexpr unsigned kI = TRegex::roCaseless;
constexpr unsigned kD = TRegex::roDefault;

// The expressions each model runs over a report, in the order LoadData runs them.
const std::vector<TPattern>& KX36Patterns() {
  static const std::vector<TPattern> patterns = {
      {R"(^\s*Data:\s+\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2})", kD, true},
      {R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))", kD, false},
      {R"(^\s*(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)\s*:?\s*(?<value>.+?)\s*$)",
       kI, false},
      {R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.+?)\s*$)",
       kI, false},
      {R"(^\s*(Plik\s*waluty|Waluta)\s*:\s*(?<currency>[A-Z]{3})\s*$)", kI, false},
      {R"(^\s*(?<currency>[A-Z]{3})\s*$)", kD, false},
      {R"(^\s*Tryb\s*liczenia\s*:\s*(?<mode>.+?)\s*$)", kI, false},
      {R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)",
       kD, true},
      {R"(^\s*Suma\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)", kI, false},
      {R"(^\s*(Plik\s*waluty|Waluta)\s*:\s*(?<currency>[A-Z]{3})\s*$)", kI, false},
      {R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<serialNo>[A-Z]{1,3}\d{6,12})\s*$)", kD, true},
      {R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<serialNo>[A-Z0-9]+)\s*$)", kD, true},
  };
  return patterns;
}

// The date is read month first: 05/06/2024 gives month 05 and day 06. The denomination may be any
// number here, whereas the KX36 table lists the permitted ones.
const std::vector<TPattern>& KX7Patterns() {
  static const std::vector<TPattern> patterns = {
      {R"((?<month>\d{2})/(?<day>\d{2})/(?<year>\d{4})\s+(?<time>\d{2}:\d{2}:\d{2}))", kD, false},
      {R"(^\s*(Customer\s*ID|Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)\s*:?\s*(?<value>.*?)\s*$)",
       kI, false},
      {R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.+?)\s*$)",
       kI, false},
      {R"(^\s*(?<currency>[A-Z]{3})\s*$)", kD, false},
      {R"(^\s*(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", kD, true},
      {R"(^\s*Total\s*:\s*(?<fit>\d+)\s+(?<amount>\d+)\s*$)", kI, false},
  };
  return patterns;
}

// The currency stands on each row: "PLN 100 25 2500" gives denomination 100, 25 pieces and amount
// 2500.
const std::vector<TPattern>& KX12Patterns() {
  static const std::vector<TPattern> patterns = {
      {R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))", kD, false},
      {R"(^\s*(?<currency>[A-Z]{3})\s*$)", kD, false},
      {R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", kD, true},
      {R"(^\s*Total\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", kI, false},
  };
  return patterns;
}

// The table lists runs and not distinct expressions, so the currency expression stands in it
// twice; merging the two would understate the cost. Of the two Suma forms the first tolerates
// other text around the numbers, as in "Suma: 25 szt. 2500 PLN", while the second accepts only
// white space between them.
const std::vector<TPattern>& KX22StandardPatterns() {
  static const std::vector<TPattern> patterns = {
      {R"(Tryb\s*liczenia\s*:\s*Autowaluta)", kI, false},
      {R"(Tryb\s*liczenia\s*:\s*DINO)", kI, false},
      {R"(Tryb\s*liczenia\s*:\s*(Sodexo|Pluxee))", kI, false},
      {R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))", kD, false},
      {R"(^\s*(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID)\s*:?\s*(?<value>.*?)\s*$)", kI, false},
      {R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.*?)\s*$)",
       kI, false},
      {R"(Waluta\s*:\s*(?<currency>[A-Z]{3}))", kI, false},
      {R"(^\s*Suma[^\d\r\n]+(?<fit>\d+)[^\d\r\n]+(?<amount>\d+)[^\r\n]*$)", kI, false},
      {R"(^\s*Suma\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", kI, false},
      {R"(Waluta\s*:\s*(?<currency>[A-Z]{3}))", kI, false},
      {R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<serialNo>[A-Z]{1,3}\d{6,10})\s*$)", kD, true},
  };
  return patterns;
}

// The amount expression appears three times and the voucher expression twice, one entry for each
// use named beside it. A voucher number has 5 + 3 + 22 = 30 digits, and the lookarounds keep it
// from matching inside a longer run of digits.
const std::vector<TPattern>& KX22PluxeePatterns() {
  static const std::vector<TPattern> patterns = {
      {R"(Tryb\s*liczenia\s*:\s*Autowaluta)", kI, false},
      {R"(Tryb\s*liczenia\s*:\s*DINO)", kI, false},
      {R"(Tryb\s*liczenia\s*:\s*(Sodexo|Pluxee))", kI, false},
      {R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))", kD, false},
      {R"(^\s*(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID)\s*:?\s*(?<value>.*?)\s*$)", kI, false},
      {R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.*?)\s*$)",
       kI, false},
      {R"(Waluta\s*:\s*(?<currency>[A-Z]{3}))", kI, false},
      {R"(^\s*(?<fit>\d+)\s+(?<amount>\d+(?:\.\d+)?)\s*$)", kD, false},  // data
      {R"(^\s*(?<fit>\d+)\s+(?<amount>\d+(?:\.\d+)?)\s*$)", kD, false},  // summary
      {R"(Waluta\s*:\s*(?<currency>[A-Z]{3}))", kI, false},
      {R"(^\s*(?<fit>\d+)\s+(?<amount>\d+(?:\.\d+)?)\s*$)", kD, false},  // serial numbers
      {R"((?<!\d)31010(?<denomCode>\d{3})\d{22}(?!\d))", kD, true},      // budget
      {R"((?<!\d)31010(?<denomCode>\d{3})\d{22}(?!\d))", kD, true},      // candidates
  };
  return patterns;
}

std::string Fixture(const std::string& relative) {
  // Binary mode keeps line ends and bytes as they are in the file, so the decoder gets exactly the
  // stored data.
  std::ifstream in(std::string(VK_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return platform::DecodeCp1250(bytes);
}

// One controller serves all iterations, so LoadData is called again and again on the same object.
// Lines are counted before the timing by their '\n', so a last line without one is not counted.
void RunLoadData(benchmark::State& state, TDevController& controller, const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  for (auto _ : state) {
    std::string document = controller.LoadData(text);
    benchmark::DoNotOptimize(document);
  }
  state.counters["lines"] = static_cast<double>(lines);
}

void RunRegexes(benchmark::State& state, const std::vector<TPattern>& patterns,
                const std::string& text) {
  // Compiled before the loop, so the figure holds matching alone.
  std::vector<std::unique_ptr<TRegex>> compiled;
  for (const TPattern& p : patterns)
    compiled.push_back(std::make_unique<TRegex>(p.pattern, p.options));
  for (auto _ : state) {
    // Adding up the match lengths makes use of every result, so the compiler cannot drop the
    // matching.
    size_t found = 0;
    for (size_t i = 0; i < patterns.size(); ++i) {
      // MatchAll goes through the whole text, while Match can stop at the first hit. Using the
      // wrong kind for an entry would change the cost being compared.
      if (patterns[i].all) {
        for (const TRegexMatch& m : compiled[i]->MatchAll(text)) found += m.Group(0).size();
      } else {
        TRegexMatch m;
        if (compiled[i]->Match(text, m)) found += m.Group(0).size();
      }
    }
    benchmark::DoNotOptimize(found);
  }
}

template <class T, class... TArgs>
void LoadDataOf(benchmark::State& state, const char* fixture, TArgs... extra) {
  // The extra arguments go on to the model's constructor after the port and the flag; only TKX22
  // is given some here. The fixture is read and decoded as an argument, before RunLoadData starts
  // timing.
  auto controller = TDevController::Make<T>("COM1", false, extra...);
  RunLoadData(state, *controller, Fixture(fixture));
}

void BM_KX36_LoadData(benchmark::State& s) {
  LoadDataOf<TKX36>(s, "kx36/two_reports.txt");
}
void BM_KX36_Regexes(benchmark::State& s) {
  // CleanText runs here outside the timing, whereas LoadData is handed the decoded text uncleaned,
  // so any cleaning it does counts towards its own figure.
  RunRegexes(s, KX36Patterns(), TKX36::CleanText(Fixture("kx36/two_reports.txt")));
}
void BM_KX20_LoadData(benchmark::State& s) {
  LoadDataOf<TKX20>(s, "kx20/report.txt");
}
void BM_KX20_Regexes(benchmark::State& s) {
  // The KX20 fixture is run with the pattern table and the CleanText of the KX36.
  RunRegexes(s, KX36Patterns(), TKX36::CleanText(Fixture("kx20/report.txt")));
}
void BM_KX7_LoadData(benchmark::State& s) {
  LoadDataOf<TKX7>(s, "kx7/report.txt");
}
void BM_KX7_Regexes(benchmark::State& s) {
  RunRegexes(s, KX7Patterns(), TKX7::CleanText(Fixture("kx7/report.txt")));
}
void BM_KX12_LoadData(benchmark::State& s) {
  LoadDataOf<TKX12>(s, "kx12/report.txt");
}
void BM_KX12_Regexes(benchmark::State& s) {
  RunRegexes(s, KX12Patterns(), TKX12::CleanText(Fixture("kx12/report.txt")));
}
void BM_KX22_Standard_LoadData(benchmark::State& s) {
  LoadDataOf<TKX22>(s, "kx22/standard.txt", true, true);
}
void BM_KX22_Standard_Regexes(benchmark::State& s) {
  RunRegexes(s, KX22StandardPatterns(), TKX22::CleanText(Fixture("kx22/standard.txt")));
}
void BM_KX22_Pluxee_LoadData(benchmark::State& s) {
  LoadDataOf<TKX22>(s, "kx22/pluxee.txt", true, true);
}
void BM_KX22_Pluxee_Regexes(benchmark::State& s) {
  RunRegexes(s, KX22PluxeePatterns(), TKX22::CleanText(Fixture("kx22/pluxee.txt")));
}

BENCHMARK(BM_KX36_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX36_Regexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX20_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX20_Regexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX7_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX7_Regexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX12_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX12_Regexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX22_Standard_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX22_Standard_Regexes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX22_Pluxee_LoadData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KX22_Pluxee_Regexes)->Unit(benchmark::kMicrosecond);

// ---- Pluxee budget with 200 distinct vouchers of each of the four values ----

std::string PluxeeText(int perValue) {
  std::string text = "Tryb liczenia: Pluxee\n";
  // The counter runs on across all four codes, so no two vouchers share a serial number: 200 of
  // each value use 1 to 800.
  int serial = 0;
  for (int i = 0; i < perValue; ++i) {
    for (const char* code : {"010", "020", "050", "100"}) {
      std::string tail = std::to_string(++serial);
      // Zeros pad the serial to 22 digits, which the voucher expression demands: serial 7 becomes
      // 21 zeros and a 7.
      text += "31010" + std::string(code) + std::string(22 - tail.size(), '0') + tail + "\n";
    }
  }
  return text;
}

// The budget search walked in full, without cut-offs: the reference for the first solution.
bool PlainSearch(const std::array<int64_t, 4>& observed, int level, int64_t count, int64_t total,
                 std::array<int64_t, 4>& chosen) {
  static constexpr int64_t kDenoms[] = {100, 50, 20, 10};
  // Success needs both remainders to be zero once all four values are settled: the right sum with
  // the wrong number of vouchers is no solution.
  if (level == 4) return count == 0 && total == 0;
  // Larger numbers are tried first, so the first solution found has the most 100s possible, then
  // the most 50s, and so on. Counting upwards would find a different one and break the comparison
  // with TKX22.
  for (int64_t n = std::min(observed[level], count); n >= 0; --n) {
    // Goes on to the next smaller n, which may still fit the total.
    if (kDenoms[level] * n > total) continue;
    if (PlainSearch(observed, level + 1, count - n, total - kDenoms[level] * n, chosen)) {
      // Filled in only on the way back from a success, so a failed search leaves chosen untouched.
      chosen[level] = n;
      return true;
    }
  }
  return false;
}

TKX22::TDenomCounts PlainBudget(int64_t count, int64_t total) {
  std::array<int64_t, 4> chosen{};
  TKX22::TDenomCounts budget;
  // The four counts match PluxeeText(200), the text the checked benchmark uses. Without a solution
  // the budget stays empty.
  if (!PlainSearch({200, 200, 200, 200}, 0, count, total, chosen)) return budget;
  const char* names[] = {"100", "50", "20", "10"};
  for (int i = 0; i < 4; ++i) {
    // Values with no vouchers are left out. For 400 vouchers worth 26000 the search finds 200 ×
    // 100, 100 × 50, no 20s and 100 × 10, so the result has no entry for "20".
    if (chosen[i] > 0) budget[names[i]] = static_cast<int32_t>(chosen[i]);
  }
  return budget;
}

// (count, total, whether the plain search is quick enough to check against): solvable cases,
// and ones without a solution that make the plain search walk nearly everything.
constexpr struct {
  // 800 vouchers worth 36000 take all 200 of each value, as 200 × (100 + 50 + 20 + 10) = 36000.
  // With 799 the most that can be reached is 35990, so the same total has no solution.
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
  // Compared once after the loop, so the slow plain search does not enter the figure; a difference
  // marks the benchmark as failed.
  if (c.checkPlain && result != PlainBudget(c.count, c.total)) {
    state.SkipWithError("first solution differs from the plain search");
  }
  state.counters["solved"] = result.empty() ? 0 : 1;
}

// Starts from ready counts instead of the text, so its gap to BM_PluxeeDenominationBudget is the
// cost of finding the vouchers in the text.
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

// The arguments are indexes into kBudgetCases, so the range has to follow the size of that table.
BENCHMARK(BM_PluxeeDenominationBudget)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPluxeeBudget)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);
// Only the first three cases, those with checkPlain set; a case the plain search is too slow for
// must stay behind them in the table.
BENCHMARK(BM_PlainSearch)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk
