#include "model/calculating_rpt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vk {
namespace {

// That the list releases its reports is watched by the leak checker of the sanitizer run.
TEST(TCalculatingRptList, KeepsEntriesInTheOrderAdded) {
  using namespace std::chrono;
  const TLocalDateTime day = local_days{2026y / March / 5} + 14h + 7min;
  TCalculatingRptList list;
  for (int i = 1; i <= 3; ++i) {
    auto report = std::make_unique<TCalculating>();
    report->id = i;
    list.Add(std::move(report), "Jan Kowalski " + std::to_string(i), day + minutes(i));
  }
  ASSERT_EQ(list.Count(), 3u);
  int expected = 1;
  for (const TCalculatingRpt& entry : list) {
    ASSERT_NE(entry.Calculating, nullptr);
    EXPECT_EQ(entry.Calculating->id, expected);
    EXPECT_EQ(entry.OperatorName, "Jan Kowalski " + std::to_string(expected));
    EXPECT_EQ(entry.ComputerDate, day + minutes(expected));
    ++expected;
  }
}

}  // namespace
}  // namespace vk
