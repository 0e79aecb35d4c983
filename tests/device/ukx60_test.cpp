// KX-60: LF line breaks doubled by the clean-up, thousands commas, the voucher count.
#include "device/ukx60.h"

#include <gtest/gtest.h>

#include "device/report_fixture.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;

TEST(KX60Test, CleanUpDoublesEveryLineBreak) {
  // The input spells control characters in brackets. [0] and [00] vanish, [LF] starts a new line,
  // and an empty line is put between the two input strings. So "a" and "b" end up with a gap
  // between them, while "b" and "c", parted by [LF], follow each other directly, and nothing is
  // added after the last line.
  EXPECT_EQ(TKX60::CleanText({"a[0]", "b[LF]c[00]"}),
            (std::vector<std::string>{"a", "", "b", "c"}));
}

TEST(KX60Test, SectionParsers) {
  // The parsers are called directly on one block each, without the clean-up, so the blocks are
  // written with the doubled line breaks a cleaned report has.
  TKX60 kx60;
  struct Case {
    const char* what;
    // A pointer to a member function lets each row name the parser it is for.
    std::string (TKX60::*parser)(const std::string&);
    std::string block;
    // Braces around pairs that start with a string become a JSON object. An empty object has to be
    // written as json::object(), because empty braces would give null.
    json expected;
  };
  // Exactly 30 digits; the voucher case derives a line of 29 and one of 31 from it, and both must
  // be refused.
  const std::string digits30 = "123456789012345678901234567890";
  // ParseData lets the heading decide the columns: with "Odrz" the third number is the rejects,
  // without it "unfit" is "0". Amounts are taken as printed, so 3 notes of 100 may stand beside
  // 1300. Without a mode the result is empty even if a currency was found. A voucher amount keeps
  // its decimals ("150.00"), whereas ParseSummary cuts "600.00" to "600". Repeated voucher numbers
  // are kept, and a missing currency gives an empty string.
  const Case cases[] = {
      {"title kept as matched",
       &TKX60::ParseTitle,
       "------ RAPORT  ------\r\n",
       {{"title", "RAPORT "}}},
      {"header",
       &TKX60::ParseHeader,
       "Data: 2024-03-07  Godz.: 16:45:03\r\n\r\nNr urzadzenia: 60-1\r\n\r\nNr uzytkownika: 4\r\n",
       {{"date", "2024-03-07"}, {"time", "16:45:03"}, {"machineId", "60-1"}, {"user", "4"}}},
      {"reject column announced by Odrz",
       &TKX60::ParseData,
       "Waluta: PLN\r\nTryb liczenia: MIX\r\nNominal Ilosc Odrz Wartosc\r\n100 3 1 1,300\r\n",
       {{"mode", "MIX"},
        {"currency", "PLN"},
        {"items", {{{"denom", "100"}, {"fit", "3"}, {"unfit", "1"}, {"amount", "1300"}}}}}},
      {"three columns announced by Nominal",
       &TKX60::ParseData,
       "Waluta: PLN\r\nTryb liczenia: MIX\r\nNominal Ilosc Wartosc\r\n100 12 1,200\r\n",
       {{"mode", "MIX"},
        {"currency", "PLN"},
        {"items", {{{"denom", "100"}, {"fit", "12"}, {"unfit", "0"}, {"amount", "1200"}}}}}},
      {"mode without a table keeps the mode only",
       &TKX60::ParseData,
       "Tryb liczenia: MIX\r\n100 12 1200\r\n",
       {{"mode", "MIX"}}},
      {"nothing after the mode label", &TKX60::ParseData,
       "Waluta: PLN\r\n\r\nTryb liczenia:\r\n\r\n", json::object()},
      {"voucher count",
       &TKX60::ParseData,
       "Tryb liczenia: Sodexo\r\nIlosc Wartosc 12 150.00\r\n",
       {{"mode", "Sodexo"}, {"items", {{{"denom", "BON"}, {"fit", "12"}, {"amount", "150.00"}}}}}},
      {"voucher count without its line",
       &TKX60::ParseData,
       "Tryb liczenia: Sodexo\r\n",
       {{"mode", "Sodexo"}}},
      {"voucher mode is case-sensitive",
       &TKX60::ParseData,
       "Tryb liczenia: sodexo\r\nIlosc Wartosc 12 150.00\r\n",
       {{"mode", "sodexo"}}},
      {"sum with rejects",
       &TKX60::ParseSummary,
       "Suma 165 6 11,350\r\n",
       {{"fit", "165"}, {"unfit", "6"}, {"amount", "11350"}}},
      {"sum without rejects",
       &TKX60::ParseSummary,
       "Suma 12 600.00\r\n",
       {{"fit", "12"}, {"unfit", "0"}, {"amount", "600"}}},
      {"no sum", &TKX60::ParseSummary, "Suma\r\n", json::object()},
      {"serial numbers take the block's currency", &TKX60::ParseSerialNumbers,
       "Waluta: EUR\r\nNr ser.\r\n 100  AB1\r\n 5 X2\r\n",
       json::array({{{"currency", "EUR"}, {"denom", "100"}, {"serialNo", "AB1"}},
                    {{"currency", "EUR"}, {"denom", "5"}, {"serialNo", "X2"}}})},
      {"serial numbers without a currency line", &TKX60::ParseSerialNumbers,
       "Nr ser.\r\n 100  AB1\r\n",
       json::array({{{"currency", ""}, {"denom", "100"}, {"serialNo", "AB1"}}})},
      {"voucher numbers: only lines of exactly 30 digits", &TKX60::ParseSerialNumbers,
       "Nr ser. Sodexo\r\n" + digits30 + "\r\n" + digits30.substr(1) + "\r\n" + digits30 + "1\r\n" +
           digits30 + "\r\n",
       json::array({{{"serialNo", digits30}}, {{"serialNo", digits30}}})},
  };
  for (const auto& c : cases) {
    // The parsers return JSON text, which is parsed before comparing so that key order and spacing
    // do not matter. The inner parentheses are required, as a call binds tighter than .* does.
    EXPECT_EQ(Json((kx60.*c.parser)(c.block)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vk
