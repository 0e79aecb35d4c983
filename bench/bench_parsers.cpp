// The dashed-title parsers: LoadData on printed reports next to the cost of only running the
// model's regular expressions over the same blocks (the floor any implementation pays), so the
// ratio says what the framework and document building add.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "device/dev_controller.h"
#include "device/device_types.h"
#include "device/regex.h"
#include "device/ukx14.h"
#include "device/ukx30.h"
#include "device/ukx60.h"
#include "device/ukx9.h"
#include "platform/codepage.h"

namespace vk {
namespace {

std::string Fixture(const std::string& relative) {
  std::ifstream in(std::string(VK_FIXTURES_DIR) + "/" + relative, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return platform::DecodeCp1250(bytes);
}

// One pattern as the parser applies it: first match, or all matches.
struct TStep {
  std::unique_ptr<TRegex> re;
  bool all;
};
TStep First(const char* pattern) {
  return {std::make_unique<TRegex>(pattern), false};
}
TStep All(const char* pattern) {
  return {std::make_unique<TRegex>(pattern), true};
}

// A model's expressions per block marker, the separator and the clean-up, mirroring its parser.
struct TRegexPlan {
  std::string separator;
  std::vector<std::string> (*clean)(const std::vector<std::string>&);
  std::map<std::string, std::vector<TStep>> steps;  // marker -> patterns run on its blocks
  std::vector<TStep> wholeText;                     // run once over the received text
};

// The blocks LoadData hands to the parsers.
std::vector<std::string> Blocks(const std::string& text, const TRegexPlan& plan) {
  std::vector<std::string> lines = plan.clean(dev::SplitLines(dev::RemoveChar(text, '\0')));
  std::vector<std::string> blocks;
  std::string block;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    line = line.substr(0, line.find('='));
    if (line.find(plan.separator) == std::string_view::npos && i + 1 != lines.size()) {
      block.append(line).append("\r\n");
      continue;
    }
    if (!block.empty()) blocks.push_back(block);
    block.clear();
  }
  return blocks;
}

size_t RunSteps(const std::vector<TStep>& steps, const std::string& subject) {
  size_t found = 0;
  TRegexMatch m;
  for (const TStep& step : steps) {
    if (step.all) {
      found += step.re->MatchAll(subject).size();
    } else {
      found += step.re->Match(subject, m) ? 1 : 0;
    }
  }
  return found;
}

const char* const kKx30Header =
    R"(Data\s:\s?(?<date>\d{4}-\d{2}-\d{2}).{6}(?<time>\d{2}:\d{2}:\d{2})\s+Nr urzadzenia\s*:\s?(?<machineId>.*$)\s+Nr uzytkownika\s*:\s?(?<user>.*$))";
const char* const kTitle = R"(\-{6}\s+(?<title>.+)\s+\-{6})";
const char* const kKx30Data =
    R"(.*Waluta\s*:\s*(?<currency>\S+)\s*Tryb\s*liczenia\s*:\s*(?<mode>.*\S))";
const char* const kItems4 = R"(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+)\s*)";
const char* const kItems3 = R"(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<amount>\d+)\s*)";
const char* const kKx30Sum = R"(Suma\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+))";
const char* const kKx30Serial = R"((?<currency>\S{3})\s(?<denom>\d{1,3})\s+(?<serialNo>\S+))";

TRegexPlan Kx30Plan(bool kx14) {
  TRegexPlan plan;
  plan.separator = std::string(30, '-');
  plan.clean = &TKX30::CleanText;
  plan.steps["Nr urzadzenia:"].push_back(First(
      kx14
          ? R"(Data\s:\s?(?<date>\d{4}-\d{2}-\d{2}).{6}(?<time>\d{2}:\d{2}:\d{2})\s+Uzytkownik\s*\s?(?<userName>.*$)\s+Nr urzadzenia\s*:\s?(?<machineId>.*$)\s+Nr uzytkownika\s*:\s?(?<user>.*$))"
          : kKx30Header));
  plan.steps["------ "].push_back(First(kTitle));
  plan.steps["Waluta:"].push_back(First(kKx30Data));
  plan.steps["Waluta:"].push_back(All(kx14 ? kItems3 : kItems4));
  plan.steps["Suma"].push_back(First(kKx30Sum));
  plan.steps["Nominal"].push_back(All(kKx30Serial));
  return plan;
}

TRegexPlan Kx60Plan(bool voucher) {
  TRegexPlan plan;
  plan.separator = std::string(32, '-');
  plan.clean = &TKX60::CleanText;
  plan.steps["Nr urzadzenia:"].push_back(First(
      R"(Data:\s?(?<date>\d{4}-\d{2}-\d{2}).*(?<time>\d{2}:\d{2}:\d{2})\s+Nr urzadzenia:\s?(?<machineId>.*$)\s+Nr uzytkownika:\s?(?<user>.*$))"));
  plan.steps["------------ "].push_back(First(kTitle));
  auto& data = plan.steps["Tryb liczenia:"];
  data.push_back(First(R"(.*Tryb liczenia:\s*(?<mode>.*\S))"));
  if (voucher) {
    data.push_back(First(R"(Ilosc\s*Wartosc\s*(?<count>\d{1,4})\s*(?<amount>\d{1,4}.\d{0,2}))"));
  } else {
    data.push_back(First(
        R"(.*Waluta:\s*(?<currency>\S+)\s*Tryb liczenia:\s*(?<mode>.*\S)\s*.*(?<isfour>Nominal|Odrz))"));
    data.push_back(All(kItems4));
  }
  plan.steps["Suma"].push_back(First(R"(Suma\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+))"));
  if (voucher) plan.steps["Suma"].push_back(First(R"(Suma\s+(?<fit>\d+)\s+(?<amount>\d+))"));
  if (voucher) {
    plan.steps["Nr ser."].push_back(All(R"(^(?<serialNo>\d{30})$)"));
  } else {
    plan.steps["Nr ser."].push_back(First(R"(Waluta:\s(?<currency>\S+))"));
    plan.steps["Nr ser."].push_back(All(R"(\s(?<denom>\d{1,3})\s+(?<serialNo>\S+))"));
  }
  return plan;
}

TRegexPlan Kx9Plan() {
  TRegexPlan plan;
  plan.separator = std::string(32, '-');
  plan.clean = &TKX9::CleanText;
  plan.steps["NOMINAL"].push_back(All(R"((?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+))"));
  plan.wholeText.push_back(First(R"(\s*WALUTA\s*:\s*(?<currency>[A-Z]{3})\s*)"));
  plan.wholeText.push_back(First(R"((?<date>\d{2}-\d{2}-\d{4})\s*(?<time>\d{2}:\d{2}:\d{2}))"));
  return plan;
}

struct TCase {
  int type;
  const char* fixture;
  TRegexPlan (*plan)();
};

const TCase kCases[] = {
    {1, "kx30/cash_count.txt", [] { return Kx30Plan(false); }},
    {4, "kx14/cash_count.txt", [] { return Kx30Plan(true); }},
    {2, "kx60/cash_count.txt", [] { return Kx60Plan(false); }},
    {2, "kx60/voucher_count.txt", [] { return Kx60Plan(true); }},
    {3, "kx9/report.txt", &Kx9Plan},
};

void BM_LoadData(benchmark::State& state) {
  const TCase& c = kCases[state.range(0)];
  state.SetLabel(c.fixture);
  const std::string text = Fixture(c.fixture);
  auto controller = CreateDevController(c.type, "COM1", false);
  for (auto _ : state) benchmark::DoNotOptimize(controller->LoadData(text));
  state.counters["lines"] = static_cast<double>(dev::SplitLines(text).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RegexesOnly(benchmark::State& state) {
  const TCase& c = kCases[state.range(0)];
  state.SetLabel(c.fixture);
  const std::string text = Fixture(c.fixture);
  const TRegexPlan plan = c.plan();
  // The blocks are cut once, outside the loop: only the matching is measured.
  const std::vector<std::string> blocks = Blocks(text, plan);
  size_t found = 0;
  for (auto _ : state) {
    for (const std::string& block : blocks) {
      for (const auto& [marker, steps] : plan.steps) {
        if (block.find(marker) != std::string::npos) found += RunSteps(steps, block);
      }
    }
    found += RunSteps(plan.wholeText, text);
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(BM_LoadData)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegexesOnly)->DenseRange(0, std::size(kCases) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vk
