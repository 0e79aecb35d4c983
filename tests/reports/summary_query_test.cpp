// Which stored reports a summary covers: the window's lists, its checks, and the filter run
// against a real database filled by the storage code.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "reports/summary_fixture.h"
#include "reports/summary_query.h"
#include "reports/summary_time.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "users/dm_users.h"

namespace vk {
namespace {

using test::BanknoteReport;
using test::Day;
using test::OneDayChoices;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a database of its own with two users. Found turns a load into a list of ids, so
// that one ElementsAre checks both which reports are covered and in what order.
class SummaryQueryTest : public ::testing::Test {
 protected:
  SummaryQueryTest() : db_(dir_.path()) {
    jan_ = db_.AddUser("Jan", "Kos");
    ewa_ = db_.AddUser("Ewa", "Lis");
  }

  // Ids of the reports the choices cover, in list order.
  std::vector<int32_t> Found(const TSummaryChoices& choices, int32_t repId = -1) {
    TCalculatingRptList list;
    const int count = loadDataFromDB(db_.Query(), choices, repId, list);
    std::vector<int32_t> ids;
    for (const auto& entry : list) ids.push_back(entry.Calculating->id);
    // Checked on each search made through Found: the returned count has to match the list that was
    // filled.
    EXPECT_EQ(count, static_cast<int>(ids.size()));
    return ids;
  }

  test::TempDir dir_;
  test::TSummaryDatabase db_;
  int32_t jan_ = 0;
  int32_t ewa_ = 0;
};

// Id 0 marks the entry for everyone. The two users come in the order they were added, not by name,
// and the third is stored as inactive and stays out.
TEST_F(SummaryQueryTest, OperatorListStartsWithEveryoneAndLeavesDeactivatedUsersOut) {
  db_.AddUser("Olga", "Nowak", false);
  TdmUsers users(db_.Query(), [] { return std::string("S-1-5-21-1"); });
  users.Init();
  const auto entries = fillUsers(users);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].caption, "Wszyscy");
  EXPECT_EQ(entries[0].id, 0);
  EXPECT_EQ(entries[1].caption, "Jan Kos");
  EXPECT_EQ(entries[1].id, jan_);
  EXPECT_EQ(entries[2].caption, "Ewa Lis");
  EXPECT_EQ(entries[2].id, ewa_);
}

TEST_F(SummaryQueryTest, CurrencyListIsDistinctSortedAndWithoutNulls) {
  db_.Store(BanknoteReport(0, "PLN", {{"100", "1"}}), jan_, "2026-03-05 10:00:00");
  db_.Store(BanknoteReport(0, "EUR", {{"100", "1"}}), jan_, "2026-03-05 10:00:00");
  db_.Store(BanknoteReport(1, "PLN", {{"100", "1"}}), ewa_, "2026-03-05 10:00:00");
  // Written with plain SQL to get a NULL currency into the table; the list has to skip it, besides
  // joining the two PLN rows into one.
  db_.Query().ExecSQL("insert into reports (id_user, currency) values (1, NULL)");
  EXPECT_THAT(fillCurrency(db_.Query()), ElementsAre("Wszystkie", "EUR", "PLN"));
}

TEST_F(SummaryQueryTest, CurrencyListSurvivesADatabaseError) {
  test::TLogCapture log;
  // Closing the connection makes the query fail. The entry for all currencies does not come from
  // the database, so the list still holds something to choose.
  db_.Connection().Close();
  EXPECT_THAT(fillCurrency(db_.Query()), ElementsAre("Wszystkie"));
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_THAT(log.Errors()[0], HasSubstr("TfrmReport.fillCurrency - "));
}

TEST(SummaryValidationTest, RefusesWhatCannotBeQueried) {
  struct Case {
    bool range, cashIn, cashOut;
    const char* idText;
    const char* refusal;  // nullptr: accepted
    int32_t repId;
  };
  // In range mode the id text is not looked at, so "17" still gives -1. "0" is accepted as an id,
  // while empty, signed and half-numeric texts are refused.
  const Case cases[] = {
      {true, false, false, "", kMsgNoOperationKind, -1},
      {true, true, false, "17", nullptr, -1},
      {true, false, true, "", nullptr, -1},
      {false, false, false, "42", nullptr, 42},  // the check boxes do not matter for one report
      {false, true, true, "0", nullptr, 0},
      {false, true, true, "", kMsgNoReportId, 99},
      {false, true, true, "12a", kMsgNoReportId, 99},
      {false, true, true, "-5", kMsgNoReportId, 99},
  };
  for (const Case& c : cases) {
    TSummaryChoices choices;
    choices.rangeReport = c.range;
    choices.cashIn = c.cashIn;
    choices.cashOut = c.cashOut;
    choices.reportIdText = c.idText;
    // A mark that shows whether repId was written. A refused id leaves the 99, an accepted one
    // replaces it, and range mode sets -1 even when it refuses for lack of an operation kind.
    int32_t repId = 99;
    const auto refusal = ValidateSummaryChoices(choices, repId);
    SCOPED_TRACE(c.idText);
    if (c.refusal) {
      ASSERT_TRUE(refusal.has_value());
      EXPECT_EQ(*refusal, c.refusal);
    } else {
      EXPECT_FALSE(refusal.has_value());
    }
    EXPECT_EQ(repId, c.repId);
  }
}

TEST(SummaryFilterTest, ChosenValuesTravelAsParametersOnly) {
  TSummaryChoices c;
  c.cashIn = false;
  c.dateFrom = Day(2026, 3, 1);
  c.dateTo = Day(2026, 3, 31);
  c.operatorId = 7;
  // The quotes would change the meaning of the SQL if this text were pasted into it. It has to
  // turn up unchanged as the last parameter and nowhere in the statement.
  c.currency = "PLN' OR '1'='1";
  const TSqlFilter f = BuildWhereClause(c, -1);
  EXPECT_THAT(f.text, Not(HasSubstr("PLN")));
  EXPECT_THAT(f.text, Not(HasSubstr("2026")));
  // The order has to follow the placeholders in the text: start, end, direction, operator,
  // currency. The last day is stretched to 23:59:59, and with cash-in off direction 1 alone is
  // left.
  EXPECT_EQ(f.params, (std::vector<TSqlValue>{std::string("2026-03-01 00:00:00"),
                                              std::string("2026-03-31 23:59:59"), int64_t{1},
                                              int64_t{7}, std::string("PLN' OR '1'='1")}));

  TSummaryChoices one;
  one.rangeReport = false;
  // The id is the one parameter; dates, kinds, operator and currency no longer narrow the search.
  const TSqlFilter byId = BuildWhereClause(one, 12);
  EXPECT_EQ(byId.params, (std::vector<TSqlValue>{int64_t{12}}));
}

TEST_F(SummaryQueryTest, DirectionsFollowTheTickedKindsAndUnchosenNeverAppear) {
  const int32_t in =
      db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:00:00");
  const int32_t out =
      db_.Store(BanknoteReport(1, "PLN", {{"50", "4"}}), jan_, "2026-03-05 10:00:00");
  // Stored with direction -1, not chosen yet; it is missing from the results even when both kinds
  // are ticked.
  db_.Store(BanknoteReport(-1, "PLN", {{"50", "1"}}), jan_, "2026-03-05 11:00:00");
  EXPECT_THAT(Found(OneDayChoices(true, true)), ElementsAre(out, in));  // newest first
  EXPECT_THAT(Found(OneDayChoices(true, false)), ElementsAre(in));
  EXPECT_THAT(Found(OneDayChoices(false, true)), ElementsAre(out));
}

TEST_F(SummaryQueryTest, OperatorAndCurrencyNarrowTheRange) {
  const int32_t janPln =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-05 09:00:00");
  const int32_t ewaPln =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), ewa_, "2026-03-05 09:00:00");
  const int32_t janEur =
      db_.Store(BanknoteReport(0, "EUR", {{"10", "1"}}), jan_, "2026-03-05 09:00:00");
  TSummaryChoices c = OneDayChoices(true, true);
  c.operatorId = jan_;
  // All three reports have the same date, and the one stored later comes first.
  EXPECT_THAT(Found(c), ElementsAre(janEur, janPln));
  c.currency = "PLN";
  EXPECT_THAT(Found(c), ElementsAre(janPln));
  // 0 means every operator again, so the other user's PLN report comes back.
  c.operatorId = 0;
  EXPECT_THAT(Found(c), ElementsAre(ewaPln, janPln));
  c.currency = "PLN' OR '1'='1";
  EXPECT_THAT(Found(c), ElementsAre());
}

// One second on either side of the day is left out, while 00:00:00 and 23:59:59 themselves are in.
TEST_F(SummaryQueryTest, RangeCoversWholeDaysAndAReversedRangeFindsNothing) {
  db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-04 23:59:59");
  const int32_t first =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-05 00:00:00");
  const int32_t last =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-05 23:59:59");
  db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-06 00:00:00");
  EXPECT_THAT(Found(OneDayChoices(true, true)), ElementsAre(last, first));

  TSummaryChoices reversed = OneDayChoices(true, true);
  reversed.dateFrom = Day(2026, 3, 6);
  reversed.dateTo = Day(2026, 3, 4);
  EXPECT_THAT(Found(reversed), ElementsAre());
}

// A report stored without a user belongs to no operator: it counts when everyone is chosen or when
// its id is asked for, with a fixed caption in place of a name, and drops out once one operator is
// chosen.
TEST_F(SummaryQueryTest, BackgroundReportsCountForAllUsersOnly) {
  const int32_t background =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), kNoUserId, "2026-03-05 09:00:00");
  const int32_t kept =
      db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), jan_, "2026-03-05 10:00:00");
  // A report whose document row is missing has nothing to sum.
  db_.Query().ExecSQL(
      "insert into reports (id_user, date, direction, currency) values (:u, '2026-03-05 "
      "12:00:00', 0, 'PLN')",
      {int64_t{jan_}});
  EXPECT_THAT(Found(OneDayChoices(true, true)), ElementsAre(kept, background));
  TCalculatingRptList list;
  ASSERT_EQ(loadDataFromDB(db_.Query(), OneDayChoices(true, true), -1, list), 2);
  EXPECT_EQ(list[1].OperatorName, "(tryb w tle)");
  // A chosen operator still means that user alone.
  TSummaryChoices janOnly = OneDayChoices(true, true);
  janOnly.operatorId = jan_;
  EXPECT_THAT(Found(janOnly), ElementsAre(kept));
  TSummaryChoices one;
  one.rangeReport = false;
  EXPECT_THAT(Found(one, background), ElementsAre(background));
  EXPECT_THAT(Found(one, kept), ElementsAre(kept));
}

TEST_F(SummaryQueryTest, EntriesCarryOperatorNameAndStoringDate) {
  db_.Store(BanknoteReport(0, "PLN", {{"10", "1"}}), ewa_, "2026-03-05 14:07:09");
  TCalculatingRptList list;
  ASSERT_EQ(loadDataFromDB(db_.Query(), OneDayChoices(true, true), -1, list), 1);
  EXPECT_EQ(list[0].OperatorName, "Ewa Lis");
  EXPECT_EQ(FormatDateTimeSeconds(list[0].ComputerDate), "2026-03-05 14:07:09");
  EXPECT_EQ(list[0].Calculating->data.items.size(), 1u);
  EXPECT_FALSE(db_.Query().Active());  // the shared query is free again
}

TEST_F(SummaryQueryTest, AnUnreadableStoringDateGivesNothingAndALogEntry) {
  test::TLogCapture log;
  const int32_t id = db_.StoreDocument(jan_, "wczoraj", 0, "PLN", "{}");
  // Looked up by id, because a date text like this falls in no range of days.
  TSummaryChoices one;
  one.rangeReport = false;
  TCalculatingRptList list;
  // Something already in the list shows that a failed load empties it, so no caller goes on with
  // old rows.
  list.Add(std::make_unique<TCalculating>(), "stale", {});
  EXPECT_EQ(loadDataFromDB(db_.Query(), one, id, list), 0);
  EXPECT_TRUE(list.Empty());
  ASSERT_EQ(log.Errors().size(), 1u);
  EXPECT_THAT(log.Errors()[0], HasSubstr("TfrmReport.loadDataFromDB - "));
  EXPECT_THAT(log.Errors()[0], HasSubstr("wczoraj"));
}

TEST(SummaryTimeTest, ReadsTheDatabaseFormsOfAMoment) {
  struct Case {
    const char* text;
    const char* read;  // nullptr: refused
  };
  // Either separator is accepted, missing seconds count as 0 and fractions are dropped. A day that
  // does not exist, hour 24, a date alone and trailing characters are refused.
  const Case cases[] = {
      {"2026-03-05 14:07:09", "2026-03-05 14:07:09"},
      {"2026-03-05T14:07:09", "2026-03-05 14:07:09"},
      {"2026-03-05 14:07", "2026-03-05 14:07:00"},
      {"2026-03-05 14:07:09.120", "2026-03-05 14:07:09"},
      {"2026-02-30 10:00:00", nullptr},
      {"2026-03-05", nullptr},
      {"2026-03-05 24:00:00", nullptr},
      {"", nullptr},
      {"2026-03-05 14:07:09x", nullptr},
  };
  for (const Case& c : cases) {
    const auto moment = ParseDbDateTime(c.text);
    SCOPED_TRACE(c.text);
    if (!c.read) {
      EXPECT_FALSE(moment.has_value());
    } else {
      ASSERT_TRUE(moment.has_value());
      EXPECT_EQ(FormatDateTimeSeconds(*moment), c.read);
    }
  }
  // The single-digit hour shows the padding. The file stamp has no colons, which Windows does not
  // allow in file names.
  const auto moment = *ParseDbDateTime("2026-03-05 04:07:09");
  EXPECT_EQ(FormatDateTimeMinutes(moment), "2026-03-05 04:07");
  EXPECT_EQ(FormatFileStamp(moment), "20260305_040709");
}

}  // namespace
}  // namespace vk
