// Reading a stored report document, the step that dominates a summary over many stored reports.
// Compared with a bare parse of the same text by the general JSON library and with a plain copy
// of the text, which bound what a reader can reach.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "model/calculating.h"
#include "support/report_builders.h"

namespace {

// A stored document as the summary meets it: a handful of denominations, some serial numbers,
// about 1 KB.
vk::TCalculating TypicalReport() {
  vk::TCalculating r;
  r.direction = 0;
  r.id = 48213;
  r.title.title = "KX-36";
  r.header = {"0012", "03", "14:07", "05.03.2026"};
  r.data.mode = "Nominał";
  r.data.currency = "PLN";
  const char* denoms[] = {"10", "20", "50", "100", "200", "500"};
  for (const char* d : denoms) {
    r.data.items.push_back(vk::test::DenomItem(d, "17", "1", std::to_string(17 * std::stoi(d))));
  }
  for (int i = 0; i < 8; ++i) {
    r.serialNo.push_back({"AB" + std::to_string(4711000 + i), "100", "PLN"});
  }
  r.summary = {"102", "6", "14620"};
  r.note = "Wpłata utargu ze zmiany popołudniowej, sklep nr 12";
  r.time = "2026-03-05T14:07:09.120Z";
  return r;
}

const std::string& TypicalDocument() {
  static const std::string doc = vk::ReportToJson(TypicalReport());
  return doc;
}

// The same document with a two-line remark: the raw CR LF takes the reader's slower path.
const std::string& DocumentWithLineBreak() {
  static const std::string doc = [] {
    vk::TCalculating r = TypicalReport();
    r.note = "Wpłata utargu\r\nze zmiany popołudniowej";
    return vk::ReportToJson(r);
  }();
  return doc;
}

void BM_ReportFromJson(benchmark::State& state) {
  const std::string& doc = TypicalDocument();
  for (auto _ : state) {
    auto report = vk::ReportFromJson(doc);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
  state.counters["doc_bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_ReportFromJson);

void BM_ReportFromJsonWithLineBreak(benchmark::State& state) {
  const std::string& doc = DocumentWithLineBreak();
  for (auto _ : state) {
    auto report = vk::ReportFromJson(doc);
    benchmark::DoNotOptimize(report);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_ReportFromJsonWithLineBreak);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = TypicalDocument();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(doc, nullptr, /*allow_exceptions=*/false);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_NlohmannParse);

void BM_CopyText(benchmark::State& state) {
  const std::string& doc = TypicalDocument();
  for (auto _ : state) {
    std::string copy = doc;
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CopyText);

void BM_ReportToJson(benchmark::State& state) {
  const vk::TCalculating r = TypicalReport();
  for (auto _ : state) {
    std::string doc = vk::ReportToJson(r);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_ReportToJson);

}  // namespace
