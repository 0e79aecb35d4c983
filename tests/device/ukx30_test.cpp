// KX-30/KX-31: the printed report read as a whole, and each section parser on its own blocks.
#include "device/ukx30.h"

#include <gtest/gtest.h>

#include "device/block_report.h"
#include "device/report_fixture.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;

// Drops each CR and puts a NUL after each LF. The expected document is that of the unchanged
// report, so neither character may affect the result.
TEST(KX30Test, SameReportWithLfLineBreaksAndNuls) {
  std::string text = test::ReportText("kx30/cash_count.txt");
  std::string lf;
  for (char c : text) {
    if (c == '\r') continue;
    lf.push_back(c);
    if (c == '\n') lf.push_back('\0');
  }
  auto kx30 = TDevController::Make<TKX30>("COM1", false);
  EXPECT_EQ(test::WithoutTime(kx30->LoadData(lf)), test::ExpectedDocument("kx30/cash_count.json"));
}

// Calls each parser directly on a controller built without a port, so a failure points to one
// section.
TEST(KX30Test, SectionParsers) {
  TKX30 kx30;
  struct Case {
    const char* what;
    std::string (TKX30::*parser)(const std::string&);
    std::string block;
    json expected;
  };
  // Header and data are all or nothing: a date followed directly by the time, without Czas between
  // them, loses the device and user numbers too, and a missing counting mode drops valid item
  // lines. With currency and mode but no number lines, items is an empty list. Titles are trimmed,
  // but the device number keeps its trailing blank, as in "0042 ".
  const Case cases[] = {
      {"title between dashes, trimmed",
       &TKX30::ParseTitle,
       "------ RAPORT ------\r\n",
       {{"title", "RAPORT"}}},
      {"title with two blanks is still trimmed",
       &TKX30::ParseTitle,
       "------  RAPORT  ------\r\n",
       {{"title", "RAPORT"}}},
      {"no title", &TKX30::ParseTitle, "RAPORT\r\n", json::object()},
      {"header",
       &TKX30::ParseHeader,
       "Data : 2024-03-05 Czas 14:07:09\r\nNr urzadzenia: 0042 \r\nNr uzytkownika : 7\r\n",
       {{"date", "2024-03-05"}, {"time", "14:07:09"}, {"machineId", "0042 "}, {"user", "7"}}},
      {"header without the six characters between date and time", &TKX30::ParseHeader,
       "Data : 2024-03-05 14:07:09\r\nNr urzadzenia: 0042\r\nNr uzytkownika: 7\r\n",
       json::object()},
      {"data: currency and mode on one line, items from the whole block",
       &TKX30::ParseData,
       "Waluta: PLN Tryb liczenia: MIX\r\n10 5 1 60\r\n20 2 0 40\r\n",
       {{"currency", "PLN"},
        {"mode", "MIX"},
        {"items",
         {{{"denom", "10"}, {"fit", "5"}, {"unfit", "1"}, {"amount", "60"}},
          {{"denom", "20"}, {"fit", "2"}, {"unfit", "0"}, {"amount", "40"}}}}}},
      {"data without the counting mode", &TKX30::ParseData, "Waluta: PLN\r\n10 5 1 60\r\n",
       json::object()},
      {"data without number lines",
       &TKX30::ParseData,
       "Waluta : EUR\r\nTryb liczenia : SORT 2\r\n",
       {{"currency", "EUR"}, {"mode", "SORT 2"}, {"items", json::array()}}},
      {"sum line",
       &TKX30::ParseSummary,
       "Suma 44 4 3290\r\n",
       {{"fit", "44"}, {"unfit", "4"}, {"amount", "3290"}}},
      {"sum line cut at '=' keeps no numbers", &TKX30::ParseSummary, "Suma\r\n", json::object()},
      {"serial numbers in text order", &TKX30::ParseSerialNumbers,
       "Nominal Numer\r\nPLN 100 AB1\r\nEUR 5  X-2\r\n",
       json::array({{{"currency", "PLN"}, {"denom", "100"}, {"serialNo", "AB1"}},
                    {{"currency", "EUR"}, {"denom", "5"}, {"serialNo", "X-2"}}})},
      {"no serial numbers", &TKX30::ParseSerialNumbers, "Nominal\r\n", json::array()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Json((kx30.*c.parser)(c.block)), c.expected) << c.what;
  }
}

TEST(KX30Test, CleanUpRemovesPrinterMarks) {
  // A line that is empty after cleaning is dropped, so three lines become two. The blank in front
  // of the removed version mark stays.
  EXPECT_EQ(TKX30::CleanText({"[LF][CR]KX V1.00", "a[255]b", "[LF]"}),
            (std::vector<std::string>{"KX ", "ab"}));
}

// The marks go one after the other, so a removal that joins the text around it into a mark
// removes that mark too when it comes later in the order, and keeps it when it came before.
TEST(KX30Test, MarksJoinedByRemovalsGoInOrder) {
  struct TCase {
    std::string text;
    std::string cleaned;
  };
  // Forty marks in one text, each with a letter before it, must all go while the brackets around
  // them stay.
  std::string many = "[";
  for (int i = 0; i < 40; ++i) many += "a[LF]";
  many += "]";
  // The cases fix the order: [LF] goes before [CR] and V1.00, and both of these go before [255].
  // So [[LF]CR] loses the inner mark, becomes [CR] and vanishes, while [L[CR]F] becomes [LF] too
  // late and stays. Marks cut short, such as [25 or V1.0, are left alone.
  const TCase cases[] = {
      {"[[LF]CR]x", "x"},
      {"[L[CR]F]", "[LF]"},
      {"V1.[LF]00", ""},
      {"V1.0[255]0", "V1.00"},
      {"[2[CR]55]", ""},
      {"[LF]V[CR]", "V"},
      {"VARNEL [LF] [255][CR]b", "VARNEL  b"},
      {"[LF[CR]]", "[LF]"},
      {many, "[" + std::string(40, 'a') + "]"},
      {"a[LF]b[CR]c V1.00 d[255]", "abc  d"},
      {"[LF", "[LF"},
      {"tail [25", "tail [25"},
      {"V1.0", "V1.0"},
      {"[V1.00]", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(blockreport::CleanMarks(c.text), c.cleaned) << c.text;
}

// Blocks of a text without separators, or with several markers in one block.
TEST(KX30Test, BlockEdgeCases) {
  auto kx30 = TDevController::Make<TKX30>("COM1", false);
  // Table and sum line are in one block, so the same text has to serve both the data and the
  // summary parser.
  const std::string oneBlock =
      "Waluta: PLN\r\nTryb liczenia: MIX\r\n10 1 0 10\r\nSuma 1 0 10\r\nend";
  const json document = test::WithoutTime(kx30->LoadData(oneBlock));
  EXPECT_EQ(document["data"]["items"].size(), 2u) << "the sum line reads as an item too";
  EXPECT_EQ(document["summary"], Json(R"({"fit":"1","unfit":"0","amount":"10"})"));
  // A section whose marker is missing has no key in the document, not an empty object.
  EXPECT_FALSE(document.contains("header"));

  // For the same reason an empty report gives an empty document, without default values.
  EXPECT_EQ(test::WithoutTime(kx30->LoadData("")), json::object());
  // "Suma=123" takes part as "Suma" alone: the sum marker fires, its numbers are gone.
  EXPECT_EQ(test::WithoutTime(kx30->LoadData("Suma=123\r\nend")), Json(R"({"summary":{}})"));
}

}  // namespace
}  // namespace vk
