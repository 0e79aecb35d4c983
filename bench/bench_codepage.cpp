// Windows-1250 decoding and encoding of a printed report, against copying the same bytes.
#include <benchmark/benchmark.h>

#include <string>

#include "base/codepage.h"

namespace {

// About 4 KB of report text with Polish letters, as a KX-30 prints it.
std::string ReportBytes() {
  std::string text;
  while (text.size() < 4096) {
    // The literals are split after \xA3 and \xF3 because a hex escape takes in every hex digit
    // that follows: unsplit, the A of ATA and the d would become part of the escape. The size is
    // tested only before a whole block of three lines, so the text ends a little over 4096 bytes
    // and never in mid-line.
    text +=
        "WP\xA3"
        "ATA  Kasjer: 12  Operator: \xA3\xF3"
        "d\x9F 7\r\n";
    text += "  100 PLN   x   25 =    2500,00 z\xB3\r\n";
    text += "------------------------------\r\n";
  }
  return text;
}

void BM_CopyBytes(benchmark::State& state) {
  const std::string bytes = ReportBytes();
  for (auto _ : state) {
    std::string copy(bytes);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyBytes);

void BM_DecodeCp1250(benchmark::State& state) {
  const std::string bytes = ReportBytes();
  for (auto _ : state) {
    std::string text = vk::DecodeCp1250(bytes);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_DecodeCp1250);

void BM_EncodeCp1250(benchmark::State& state) {
  // Decoded once before the loop, so that only the encoding is timed.
  const std::string text = vk::DecodeCp1250(ReportBytes());
  for (auto _ : state) {
    std::string bytes = vk::EncodeCp1250(text);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Counts the encoder's input, the decoded text, whose length can differ from the code page bytes
  // counted above.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EncodeCp1250);

}  // namespace
