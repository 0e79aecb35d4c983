/*
 * Feeds opening and corrected counts for cash denominations into a TDenomsDiff and checks the
 * Polish lines that GetChangedItems appends to a list. All values go in before the lines are
 * fetched. What counts is the last opening value against the last corrected one, so a correction
 * that is undone leaves no line. A null list raises EReportError.
 */
#include "model/denoms_diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/calculating.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// One call on the diff. Steps run in array order, which matters because a later value for the same
// denomination replaces an earlier one.
struct Step {
  bool after;  // false: the value as opened
  const char* denom;
  const char* fit;
  const char* unfit;
};

TEST(TDenomsDiff, DescribesTheChangeOfOneDenomination) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> lines;
  };
  // In the three-corrections case the fit count goes 5, 6, 9, 8 and is reported as 5 to 8, while
  // the rejected count goes 1, 1, 2, 1 and is left out. In the letter-case one, BON has no opening
  // value and is reported as added from 0, and bon, never corrected, gives no line.
  const Case cases[] = {
      {"nothing corrected", {{false, "100", "5", "0"}}, {}},
      {"fit and rejected",
       {{false, "100", "5", "0"}, {true, "100", "6", "1"}},
       {"zmiana ilości nominału 100 przeliczone z 5 na 6 oraz odrzuty z 0 na 1"}},
      {"fit only",
       {{false, "100", "5", "0"}, {true, "100", "6", "0"}},
       {"zmiana ilości nominału 100 przeliczone z 5 na 6"}},
      {"rejected only",
       {{false, "20", "5", "0"}, {true, "20", "5", "3"}},
       {"zmiana ilości nominału 20 odrzuty z 0 na 3"}},
      {"corrected and back",
       {{false, "50", "5", "0"}, {true, "50", "7", "0"}, {true, "50", "5", "0"}},
       {}},
      {"three corrections compare first and last",
       {{false, "10", "5", "1"},
        {true, "10", "6", "1"},
        {true, "10", "9", "2"},
        {true, "10", "8", "1"}},
       {"zmiana ilości nominału 10 przeliczone z 5 na 8"}},
      {"counts compare as text",
       {{false, "10", "5", "0"}, {true, "10", "05", "0"}},
       {"zmiana ilości nominału 10 przeliczone z 5 na 05"}},
      {"a later opening value replaces the earlier",
       {{false, "10", "1", "0"}, {false, "10", "4", "0"}, {true, "10", "4", "0"}},
       {}},
      {"denomination keys keep their letter case",
       {{false, "bon", "1", "0"}, {true, "BON", "1", "0"}},
       {"nominał BON dodano, przeliczone z 0 na 1, odrzuty z 0 na 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDenomsDiff diff;
    for (const auto& s : c.steps) {
      if (s.after) {
        diff.AddAfterValue(s.denom, s.fit, s.unfit);
      } else {
        diff.AddBeforeValue(s.denom, s.fit, s.unfit);
      }
    }
    std::vector<std::string> lines;
    diff.GetChangedItems(&lines);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TDenomsDiff, AppendsBehindExistingLinesOneLinePerChangedDenomination) {
  TDenomsDiff diff;
  diff.AddBeforeValue("10", "1", "0");
  diff.AddBeforeValue("20", "2", "0");
  diff.AddBeforeValue("50", "3", "0");
  diff.AddAfterValue("10", "4", "0");
  diff.AddAfterValue("50", "3", "1");
  std::vector<std::string> lines{"uwagi"};
  diff.GetChangedItems(&lines);
  // Stops the test here on a wrong size, since the indexing below would run past a shorter vector.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "uwagi");
  // The order of the denominations among themselves is left open; only their place behind the
  // existing line is fixed.
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
              UnorderedElementsAre("zmiana ilości nominału 10 przeliczone z 1 na 4",
                                   "zmiana ilości nominału 50 odrzuty z 0 na 1"));
}

TEST(TDenomsDiff, MissingListIsAnError) {
  TDenomsDiff diff;
  diff.AddBeforeValue("10", "1", "0");
  diff.AddAfterValue("10", "2", "0");
  // A try block instead of EXPECT_THROW, because the message text is checked too.
  try {
    diff.GetChangedItems(nullptr);
    ADD_FAILURE();
  } catch (const EReportError& e) {
    EXPECT_STREQ(e.what(), "TDenomsDiff.GetChangedItems: List object not assigned");
  }
}

}  // namespace
}  // namespace vk
