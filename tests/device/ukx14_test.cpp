// KX-14: the KX-30 report with the operator's name in the header and no reject column.
#include "device/ukx14.h"

#include <gtest/gtest.h>

#include "device/report_fixture.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;

// Each block goes straight to one parser. The parsers return JSON text, which is parsed before the
// comparison, so key order and spacing do not matter.
TEST(KX14Test, SectionParsers) {
  TKX14 kx14;
  struct Case {
    const char* what;
    std::string (TKX14::*parser)(const std::string&);
    std::string block;
    json expected;
  };
  // The header is all or nothing: without the Uzytkownik line even the date is dropped. A table
  // line has three numbers, so 20 10 200 gets unfit 0, while the sum line has its own unfit
  // column. A braced list of pairs that start with a string becomes a JSON object, so the serial
  // numbers need json::array to be a list.
  const Case cases[] = {
      {"operator name is matched, not stored",
       &TKX14::ParseHeader,
       "Data : 2024-03-06 Czas 09:15:42\r\nUzytkownik: Jan\r\nNr urzadzenia: 14-1\r\n"
       "Nr uzytkownika: 12\r\n",
       {{"date", "2024-03-06"}, {"time", "09:15:42"}, {"machineId", "14-1"}, {"user", "12"}}},
      {"header without the operator line", &TKX14::ParseHeader,
       "Data : 2024-03-06 Czas 09:15:42\r\nNr urzadzenia: 14-1\r\nNr uzytkownika: 12\r\n",
       json::object()},
      {"three columns, unfit 0",
       &TKX14::ParseData,
       "Waluta: PLN\r\nTryb liczenia: MIX\r\n20 10 200\r\n",
       {{"currency", "PLN"},
        {"mode", "MIX"},
        {"items", {{{"denom", "20"}, {"fit", "10"}, {"unfit", "0"}, {"amount", "200"}}}}}},
      {"title trimmed", &TKX14::ParseTitle, "------   WYPŁATA ------\r\n", {{"title", "WYPŁATA"}}},
      {"sum line",
       &TKX14::ParseSummary,
       "Suma 21 0 1100\r\n",
       {{"fit", "21"}, {"unfit", "0"}, {"amount", "1100"}}},
      {"serial numbers", &TKX14::ParseSerialNumbers, "PLN 100 KA1\r\n",
       json::array({{{"currency", "PLN"}, {"denom", "100"}, {"serialNo", "KA1"}}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Json((kx14.*c.parser)(c.block)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vk
