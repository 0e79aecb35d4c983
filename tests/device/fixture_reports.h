// The printed report fixtures with the device type that prints each: the cases of the document
// test and of the parser benchmarks, so that both cover every model and fixture alike.
#pragma once

#include <iterator>
#include <ostream>

namespace vk::test {

struct TFixtureReport {
  int type;
  const char* name;  // below tests/fixtures, without ".txt" / ".json"
  bool dino;         // the KX-22 voucher switches
  bool pluxee;
};

inline constexpr TFixtureReport kFixtureReports[] = {
    {1, "kx30/cash_count", false, false},
    {2, "kx60/cash_count", false, false},
    {2, "kx60/voucher_count", false, false},
    {3, "kx9/report", false, false},
    {4, "kx14/cash_count", false, false},
    {5, "kx36/two_reports", false, false},
    {5, "kx36/no_unfit", false, false},
    {6, "kx7/report", false, false},
    {7, "kx12/report", false, false},
    {8, "kx22/standard", true, true},
    {8, "kx22/dino", true, true},
    {8, "kx22/pluxee", true, true},
    {9, "kx20/report", false, false},
};
// Names the case in test output.
inline void PrintTo(const TFixtureReport& report, std::ostream* out) {
  *out << report.name;
}

inline constexpr int kFixtureReportCount = static_cast<int>(std::size(kFixtureReports));

}  // namespace vk::test
