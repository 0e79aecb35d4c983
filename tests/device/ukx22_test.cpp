/*
 * Checks how the KX-22 controller turns a printed report into a JSON document for its standard,
 * DINO and Pluxee counting modes. LoadData first looks for a supported mode and refuses the report
 * if there is none or if its voucher kind is switched off. It then reads header, table, sum line
 * and serial numbers, with rules that depend on the mode. The static helpers for modes,
 * denominations, voucher totals, rounding and the budget search are also tested alone, since they
 * carry most of the arithmetic. Numbers too long for 32 bits end a load with EConvertError where
 * they have to be converted.
 */
#include "device/ukx22.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "device/device_types.h"
#include "line_report_helpers.h"
#include "model/amount.h"
#include "pluxee_plain_search.h"
#include "support/log_capture.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;
using test::WithoutTime;
using namespace std::string_literals;

// Both voucher kinds are on by default, so a test that is not about the switches is not refused
// because of them.
std::unique_ptr<TKX22> MakeKX22(bool dino = true, bool pluxee = true) {
  return test::MakeTestController<TKX22>(dino, pluxee);
}

// A Pluxee voucher number: "31010", the value code, 22 digits.
std::string Pluxee(const char* code, int serial) {
  // Pads the serial to 22 digits, so code 050 and serial 1 give a number of 30 digits. An int has
  // at most ten digits, so for a serial that is not negative the unsigned subtraction cannot wrap.
  std::string tail = std::to_string(serial);
  return "31010"s + code + std::string(22 - tail.size(), '0') + tail;
}

TEST(KX22Test, ControllerKeepsItsSwitches) {
  auto kx = MakeKX22(true, false);
  EXPECT_TRUE(kx->DinoVouchersEnabled());
  EXPECT_FALSE(kx->PluxeeVouchersEnabled());

  // The last two arguments are the DINO and the Pluxee switch. They are set the other way round
  // than above, so swapped or ignored arguments would show.
  auto made = CreateDevController(8, "COM1", false, false, true);
  auto* kx22 = dynamic_cast<TKX22*>(made.get());
  ASSERT_NE(kx22, nullptr);
  EXPECT_FALSE(kx22->DinoVouchersEnabled());
  EXPECT_TRUE(kx22->PluxeeVouchersEnabled());
}

TEST(KX22Test, ModeTests) {
  struct Case {
    const char* text;
    bool standard, dino, pluxee;
  };
  // Case and blanks in the mode line do not matter, and Sodexo counts as Pluxee. The three checks
  // are independent: a text with two mode lines can satisfy two of them, and Mix satisfies none.
  const Case cases[] = {
      {"Tryb liczenia: Autowaluta", true, false, false},
      {"TRYB LICZENIA:autowaluta", true, false, false},
      {"Tryb  liczenia :  dino", false, true, false},
      {"Tryb liczenia: pluxee", false, false, true},
      {"Tryb liczenia: Sodexo", false, false, true},
      {"Trybliczenia:DINO\nTryb liczenia: Pluxee", false, true, true},
      {"Tryb liczenia: Mix", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TKX22::IsStandardReport(c.text), c.standard);
    EXPECT_EQ(TKX22::IsDinoReport(c.text), c.dino);
    EXPECT_EQ(TKX22::IsPluxeeReport(c.text), c.pluxee);
  }
  auto kx = MakeKX22();
  // The CurrentReportIs methods answer for the report loaded last, so they need a LoadData before
  // them.
  kx->LoadData("Tryb liczenia: pluxee\n");
  EXPECT_TRUE(kx->CurrentReportIsPluxee());
  EXPECT_FALSE(kx->CurrentReportIsStandard());
  EXPECT_FALSE(kx->CurrentReportIsDino());
}

TEST(KX22Test, Refusals) {
  struct Case {
    std::string text;
    bool dino, pluxee;
    const char* message;
  };
  // A table and a sum line do not make up for a missing mode line, as the second case shows.
  const Case cases[] = {
      {"", true, true, "Raport KX-22 nie zawiera obsługiwanego trybu liczenia bonów"},
      {"Data: 2024-03-05 14:07:09\n10 5 50\nSuma 5 50\n", true, true,
       "Raport KX-22 nie zawiera obsługiwanego trybu liczenia bonów"},
      {test::ReportText("kx22/dino.txt"), false, true,
       "Obsługa bonów DINO dla KX-22 jest wyłączona w konfiguracji"},
      {test::ReportText("kx22/pluxee.txt"), true, false,
       "Obsługa bonów Pluxee dla KX-22 jest wyłączona w konfiguracji"},
      // The DINO check comes first.
      {"Tryb liczenia: DINO\nTryb liczenia: Pluxee\n", false, false,
       "Obsługa bonów DINO dla KX-22 jest wyłączona w konfiguracji"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto kx = MakeKX22(c.dino, c.pluxee);
    try {
      kx->LoadData(c.text);
      // Reached only if LoadData returns. An exception of another type is not caught here and
      // fails the test as well.
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // A standard report is taken whatever the voucher switches say.
  EXPECT_NO_THROW(MakeKX22(false, false)->LoadData(test::ReportText("kx22/standard.txt")));
}

TEST(KX22Test, BanknoteTableAndRestoredLine) {
  struct Case {
    const char* name;
    const char* table;
    const char* items;
  };
  // What the sum line has beyond the table is taken as one lost line. In the restored case 7 - 5 =
  // 2 notes are worth 90 - 50 = 40, so the denomination is 20. With a sum of 95 the rest is 45 for
  // 2 notes, which fits no banknote, and a sum below the table leaves nothing to add. In the loose
  // lines the later 10 line replaces the earlier one, so the table has 5 notes worth 540 and the
  // sum of 6 and 590 adds one 50. Items come out by rising value.
  const Case cases[] = {
      {"plain", " 10 5 50\n 20 2 40\nSuma 7 90\n",
       R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"},)"
       R"({"denom":"20","fit":"2","unfit":"0","amount":"40"}])"},
      // The 20 line could not be read; the sum line still says 7 notes worth 90.
      {"restored", " 10 5 50\n 2O 2 4O\nSuma 7 90\n",
       R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"},)"
       R"({"denom":"20","fit":"2","unfit":"0","amount":"40"}])"},
      // 10 x 5 is not 51: no table line.
      {"wrong amount", " 10 5 51\n 20 1 20\nSuma 1 20\n",
       R"([{"denom":"20","fit":"1","unfit":"0","amount":"20"}])"},
      {"wrong amount without sum", " 10 5 51\n", "[]"},
      // ... which the sum line may then restore.
      {"wrong amount restored", " 10 5 51\nSuma 5 50\n",
       R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"}])"},
      // What is missing must be one denomination.
      {"not one denomination", " 10 5 50\nSuma 7 95\n",
       R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"}])"},
      {"sum below the table", " 10 5 50\nSuma 3 30\n",
       R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"}])"},
      // Anything between the numbers; the last line of a denomination counts; printed order
      // does not matter.
      {"loose lines", "500 x1 = 500 zl\n 10: 3 szt. 30\n 10 4 40\n SUMA: 6 szt, 590 zl\n",
       R"([{"denom":"10","fit":"4","unfit":"0","amount":"40"},)"
       R"({"denom":"50","fit":"1","unfit":"0","amount":"50"},)"
       R"({"denom":"500","fit":"1","unfit":"0","amount":"500"}])"},
      // Only the first three numbers of a line are read.
      {"extra numbers", " 20 3 60 7 8\n",
       R"([{"denom":"20","fit":"3","unfit":"0","amount":"60"}])"},
      {"thousands comma", "100 12 1,200\n",
       R"([{"denom":"100","fit":"12","unfit":"0","amount":"1200"}])"},
  };
  // One controller serves all the cases, so a line restored in one of them must not show up in the
  // next.
  auto kx = MakeKX22();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mode line is needed or the report would be refused. The lower case currency is expected
    // back in capitals.
    const json doc =
        WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\nWaluta: eur\n"s + c.table));
    EXPECT_EQ(doc["data"]["items"], Json(c.items));
    EXPECT_EQ(doc["data"]["currency"], "EUR");
    EXPECT_EQ(doc["data"]["mode"], "Autowaluta");
  }
}

// CR, LF and CR LF all end a line. 25 is no banknote and 100 1 lacks an amount, so both lines are
// left out, while 200 0 0 is a valid line and stays with count 0.
TEST(KX22Test, CountDenominations) {
  EXPECT_EQ(TKX22::CountDenominations("10 5 50\r\n20 2 40\r25 3 75\n100 1\n200 0 0\n"),
            (TKX22::TDenomCounts{{"10", 5}, {"20", 2}, {"200", 0}}));
  // The count and the amount are read only for a banknote denomination, so a long number after
  // another first number does no harm; a long number that must be read ends the parsing.
  EXPECT_TRUE(TKX22::CountDenominations("25 99999999999 3\n").empty());
  EXPECT_THROW(TKX22::CountDenominations("10 99999999999 3\n"), EConvertError);
  // The first number is converted on every line, because only its value tells whether the line
  // belongs to a banknote.
  EXPECT_THROW(TKX22::CountDenominations("99999999999 1 3\n"), EConvertError);
  // 500 x 8589935 wraps round to 460 in 32 bits; it is no table line all the same.
  EXPECT_TRUE(TKX22::CountDenominations("500 8589935 460\n").empty());
}

TEST(KX22Test, SumLineAndVoucherTotals) {
  auto kx = MakeKX22();
  EXPECT_EQ(WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\nSuma 30 1,990\n"))["summary"],
            Json(R"({"fit":"30","unfit":"0","amount":"1990"})"));
  // The summary is stricter than the search for a lost line: a colon after Suma or a word after
  // the amount leaves it empty, though SUMA: 6 szt, 590 zl is good enough to restore a banknote
  // line.
  EXPECT_EQ(WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\nSuma: 30 1990\n"))["summary"],
            Json("{}"));
  EXPECT_EQ(WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\nSuma 30 1990 PLN\n"))["summary"],
            Json("{}"));

  // A totals line holds exactly two numbers and nothing else but blanks. The first such line
  // counts, so 3 4 is ignored, and the amount stays text so that its decimals are kept.
  const auto totals = TKX22::ReadVoucherTotals("Ilosc Wartosc\n 12   150.50 \n3 4\n");
  EXPECT_TRUE(totals.found);
  EXPECT_EQ(totals.count, 12);
  EXPECT_EQ(totals.amount, "150.50");
  const auto none = TKX22::ReadVoucherTotals("12 150.50 zl\n1 2 3\n");
  // Neither a trailing word nor a third number is accepted. Without a totals line the count is 0
  // and the amount is the text 0.
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.amount, "0");
}

TEST(KX22Test, DinoVoucherNumbers) {
  auto kx = MakeKX22();
  const std::string text =
      "Tryb liczenia: DINO\n"
      "9803000000001\n"       // code 3: 50
      "9807000000002\n"       // code 7: no known value
      "bon 9804000000003;\n"  // within a line
      "98010000000045\n"      // 14 digits: no DINO number
      "19801000000005\n"      // a digit before it
      "9803000000001\n";      // printed twice
  // The digits after 98 choose the value: 03 gives 50 and 04 gives 100. An unknown code is listed
  // as BON instead of being dropped. A number needs exactly 13 digits with no digit on either
  // side, and a repeat is listed once, at its first place.
  EXPECT_EQ(WithoutTime(kx->LoadData(text))["serialNo"], Json(R"([
      {"currency":"DINO","denom":"50","serialNo":"9803000000001"},
      {"currency":"DINO","denom":"BON","serialNo":"9807000000002"},
      {"currency":"DINO","denom":"100","serialNo":"9804000000003"}])"));
}

// The report can show more voucher numbers than its totals cover. The budget works out how many of
// each value make up the printed count and amount, and numbers are then taken in text order until
// their value is used up.
TEST(KX22Test, PluxeeBudgetChoosesTheVouchers) {
  auto kx = MakeKX22();
  const std::string text = "Tryb liczenia: Pluxee\n3 70.00\n" + Pluxee("050", 1) + "\n" +
                           Pluxee("010", 2) + "\n" + Pluxee("010", 3) + "\n" + Pluxee("010", 4) +
                           "\n";
  // Three vouchers worth 70 out of one 50 and three 10s can only be 50 + 10 + 10, so the third 10,
  // serial 4, is left out below.
  EXPECT_EQ(TKX22::PluxeeDenominationBudget(text, 3, 70),
            (TKX22::TDenomCounts{{"50", 1}, {"10", 2}}));
  const json doc = WithoutTime(kx->LoadData(text));
  EXPECT_EQ(doc["serialNo"], Json(R"([
      {"currency":"PLUXEE","denom":"50","serialNo":")" +
                                  Pluxee("050", 1) + R"("},
      {"currency":"PLUXEE","denom":"10","serialNo":")" +
                                  Pluxee("010", 2) + R"("},
      {"currency":"PLUXEE","denom":"10","serialNo":")" +
                                  Pluxee("010", 3) + R"("}])"));
  // The vouchers appear in the table as one BON line with the printed count and the rounded
  // amount, not as one line per value.
  EXPECT_EQ(doc["data"], Json(R"({"currency":"PLUXEE","mode":"Pluxee","items":[
      {"denom":"BON","fit":"3","unfit":"0","amount":"70"}]})"));

  // A repeat counts once in the budget and is listed once.
  const std::string twice = "Tryb liczenia: Sodexo\n2 20\n" + Pluxee("010", 9) + " " +
                            Pluxee("010", 9) + "\n" + Pluxee("010", 8) + "\n";
  EXPECT_EQ(WithoutTime(kx->LoadData(twice))["serialNo"].size(), 2u);
  // Only two different numbers are there. Had the repeat counted, three 10s would have made 30.
  EXPECT_EQ(TKX22::PluxeeDenominationBudget(twice, 3, 30), TKX22::TDenomCounts{});

  // No choice adds up: no numbers, the voucher line is still there.
  const json unsolved = WithoutTime(
      kx->LoadData("Tryb liczenia: Pluxee\n2 70\n" + Pluxee("050", 1) + "\n" + Pluxee("100", 2)));
  // The two vouchers make 150, not 70. An incomplete or wrong choice is never listed in place of a
  // solution.
  EXPECT_EQ(unsolved["serialNo"], Json("[]"));
  EXPECT_EQ(unsolved["data"]["items"].size(), 1u);
  // There is no sum line here, so the summary takes its values from the voucher totals.
  EXPECT_EQ(unsolved["summary"], Json(R"({"fit":"2","unfit":"0","amount":"70"})"));

  // Codes other than 10, 20, 50 and 100 and numbers glued to other digits never count.
  const std::string odd = "Tryb liczenia: Pluxee\n1 10\n" + Pluxee("007", 1) + "\n1" +
                          Pluxee("010", 2) + "\n" + Pluxee("010", 3) + "\n";
  // The budget allows a single 10. The glued number comes first in the text, so if it counted it
  // would be listed instead of serial 3.
  EXPECT_EQ(
      WithoutTime(kx->LoadData(odd))["serialNo"],
      Json(R"([{"currency":"PLUXEE","denom":"10","serialNo":")" + Pluxee("010", 3) + R"("}])"));

  // Without totals: no voucher line, no numbers, the sum line is still read.
  const json noTotals =
      WithoutTime(kx->LoadData("Tryb liczenia: Pluxee\nSuma 1 10\n" + Pluxee("010", 1) + "\n"));
  // Suma 1 10 does not stand in for the totals line, because of the word in front of the numbers.
  EXPECT_EQ(noTotals["data"]["items"], Json("[]"));
  EXPECT_EQ(noTotals["serialNo"], Json("[]"));
  EXPECT_EQ(noTotals["summary"], Json(R"({"fit":"1","unfit":"0","amount":"10"})"));
}

TEST(KX22Test, PluxeeTotalRoundsHalvesToEven) {
  struct Case {
    const char* amount;
    int32_t rounded;
  };
  // Only an exact half goes to the even neighbour: 12.50 gives 12, but 12.501 is more than a half
  // and gives 13.
  const Case cases[] = {{"12.5", 12},
                        {"13.5", 14},
                        {"12.50", 12},
                        {"12.501", 13},
                        {"12.49", 12},
                        {"0.5", 0},
                        {"1.5", 2},
                        {"99.5", 100},
                        {"7", 7},
                        {"0070.00", 70},
                        {"2147483647.4", 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(TKX22::RoundVoucherAmount(c.amount), c.rounded);
  }
  // 2147483647 is odd, so the half goes up to 2147483648, one more than 32 signed bits can hold.
  EXPECT_THROW(TKX22::RoundVoucherAmount("2147483647.5"), EConvertError);

  auto kx = MakeKX22();
  for (const Case& c : {Case{"12.5", 12}, Case{"13.5", 14}}) {
    const json doc = WithoutTime(kx->LoadData("Tryb liczenia: Pluxee\n1 "s + c.amount + "\n"));
    // The table line gets the rounded amount, the summary the printed text.
    EXPECT_EQ(doc["data"]["items"][0]["amount"], std::to_string(c.rounded));
    EXPECT_EQ(doc["summary"]["amount"], c.amount);  // as printed
  }
}

// Compares the search with a plain one on 3000 random inputs. The result has to be the same
// solution, not just a valid one.
TEST(KX22Test, BudgetSearchFindsThePlainSearchsFirstSolution) {
  // The fixed seed gives the same rounds in each run, so a failure can be repeated.
  std::mt19937 random(2222);
  const auto below = [&random](int64_t n) { return static_cast<int64_t>(random() % n); };
  for (int round = 0; round < 3000; ++round) {
    // Numbers of vouchers seen, in the order 100, 50, 20, 10, the same order as the names below.
    const std::array<int64_t, 4> observed = {below(5), below(5), below(6), below(6)};
    const int64_t count = below(12);
    // Mostly multiples of ten, which the vouchers can make up; sometimes anything.
    const int64_t total = below(4) == 0 ? below(600) : 10 * below(60);
    std::array<int64_t, 4> chosen{};
    TKX22::TDenomCounts expected;
    if (test::PlainSearch(observed, 0, count, total, chosen)) {
      const char* names[] = {"100", "50", "20", "10"};
      for (int i = 0; i < 4; ++i) {
        // Values with no voucher chosen are left out, as the search must do too. An empty map
        // stands both for no solution and for a count and total of 0.
        if (chosen[i] > 0) expected[names[i]] = static_cast<int32_t>(chosen[i]);
      }
    }
    // Stops at the first difference and prints the input that caused it.
    ASSERT_EQ(TKX22::SearchPluxeeBudget(observed, count, total), expected)
        << observed[0] << " " << observed[1] << " " << observed[2] << " " << observed[3]
        << " count " << count << " total " << total;
  }
  // Largest value first, and the most of it: 100 + 4 x 10 rather than 2 x 50 + ... .
  EXPECT_EQ(TKX22::SearchPluxeeBudget({1, 2, 2, 4}, 5, 140),
            (TKX22::TDenomCounts{{"100", 1}, {"10", 4}}));
  // Many vouchers of every value without a solution end quickly (the bench measures it).
  EXPECT_TRUE(TKX22::SearchPluxeeBudget({200, 200, 200, 200}, 700, 69990).empty());
}

TEST(KX22Test, NumbersBeyond32BitsEndLoadData) {
  // The long number is in turn the count of a banknote line, the count of the sum line, the
  // voucher count and the voucher amount.
  const char* cases[] = {
      "Tryb liczenia: Autowaluta\n10 99999999999 5\n",
      "Tryb liczenia: Autowaluta\n10 5 50\nSuma 99999999999 50\n",
      "Tryb liczenia: Pluxee\n99999999999 10.00\n",
      "Tryb liczenia: Pluxee\n1 99999999999.00\n",
  };
  auto kx = MakeKX22();
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    try {
      kx->LoadData(text);
      ADD_FAILURE() << "no conversion error";
    } catch (const EConvertError& e) {
      // The message must name the number that could not be converted.
      EXPECT_NE(std::string(e.what()).find("99999999999"), std::string::npos) << e.what();
    }
  }
  // The sum line's amount is read only when notes are missing.
  EXPECT_NO_THROW(kx->LoadData("Tryb liczenia: Autowaluta\n10 5 50\nSuma 5 99999999999\n"));
}

TEST(KX22Test, SeveralModesInOneReport) {
  auto kx = MakeKX22();
  // Standard names the mode, Pluxee decides the table and the numbers.
  const json doc =
      WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\nTryb liczenia: Pluxee\n"
                               "1 10\n10 1 10\n" +
                               Pluxee("010", 1) + "\n"));
  EXPECT_EQ(doc["data"], Json(R"({"currency":"PLN","mode":"Autowaluta","items":[
      {"denom":"BON","fit":"1","unfit":"0","amount":"10"}]})"));
  EXPECT_EQ(doc["serialNo"][0]["currency"], "PLUXEE");
  // DINO names the currency; standard serial lines win over DINO numbers.
  const json both =
      WithoutTime(kx->LoadData("Tryb liczenia: DINO\nTryb liczenia: Autowaluta\n"
                               "100 AB1234567\n9801000000001\n"));
  EXPECT_EQ(both["data"]["mode"], "Autowaluta");
  // The DINO number is left out altogether, not added after the standard line.
  EXPECT_EQ(both["serialNo"], Json(R"([{"currency":"PLN","denom":"100","serialNo":"AB1234567"}])"));
}

TEST(KX22Test, HeaderLines) {
  struct Case {
    const char* text;
    const char* header;
  };
  // The labels may be Polish or English, and Machine ID works without a colon. A label with only
  // blanks after it counts as missing. A missing machine or user becomes BRAK, while a missing
  // date and time leave no keys at all.
  const Case cases[] = {
      {"Data: 2024-03-05 14:07:09\nNr urządzenia: 22-1\nNr użytkownika: 3\n",
       R"({"date":"2024-03-05","time":"14:07:09","machineId":"22-1","user":"3"})"},
      {"Machine ID KX22\nOperator ID:   \n", R"({"machineId":"KX22","user":"BRAK"})"},
      // Unlike the KX-36, the KX-22 knows no "Serial No" line.
      {"Serial No: 5\nUser ID: 9\n", R"({"machineId":"BRAK","user":"9"})"},
  };
  auto kx = MakeKX22();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithoutTime(kx->LoadData("Tryb liczenia: Autowaluta\n"s + c.text))["header"],
              Json(c.header));
  }
}

TEST(KX22Test, LoadDataLogsWhatItFound) {
  // The capture has to exist before LoadData, or the message would be missed.
  test::TLogCapture log;
  MakeKX22()->LoadData(test::ReportText("kx22/standard.txt"));
  // The log line is compared as text, so here the order of the keys and the lack of spaces count
  // as well.
  const std::string expected =
      "TKX22.LoadData - parsed denominations: "
      R"([{"denom":"10","fit":"5","unfit":"0","amount":"50"},)"
      R"({"denom":"20","fit":"2","unfit":"0","amount":"40"},)"
      R"({"denom":"50","fit":"10","unfit":"0","amount":"500"},)"
      R"({"denom":"100","fit":"12","unfit":"0","amount":"1200"},)"
      R"({"denom":"200","fit":"1","unfit":"0","amount":"200"}], serial numbers: 4)";
  EXPECT_TRUE(log.Has(llInfo, expected));
}

TEST(KX22Test, NoiseAndLongNumbersEndInBoundedTime) {
  const size_t size = test::Sanitized() ? 256 * 1024 : 2 * 1024 * 1024;
  auto kx = MakeKX22();
  for (unsigned seed : {22u, 23u}) {
    std::string noise = test::ReportNoise(size, seed);
    // The mode line goes into the middle of the noise with a line break on both sides. Without it
    // the report could be refused before any of the noise is parsed.
    noise.insert(noise.size() / 2,
                 seed == 22 ? "\nTryb liczenia: Autowaluta\n" : "\nTryb liczenia: Pluxee\n");
    try {
      EXPECT_EQ(WithoutTime(kx->LoadData(noise))["title"]["title"], "Varnel KX-22");
    } catch (const EConvertError&) {
      // Runs of digits in the noise may be too long to be counts; that ends the parsing.
    }
  }
  const std::string digits = test::LongDigitLines(5000);
  EXPECT_THROW(kx->LoadData(digits), EConvertError);
  std::string pluxee = digits;
  // 10 is the length of Autowaluta. Changing the mode sends the same long digit lines through the
  // voucher rules.
  pluxee.replace(pluxee.find("Autowaluta"), 10, "Pluxee");
  EXPECT_THROW(kx->LoadData(pluxee), EConvertError);
}

}  // namespace
}  // namespace vk
