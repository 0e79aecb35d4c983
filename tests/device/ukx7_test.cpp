/*
 * Runs KX-7 report texts through LoadData and checks the header, the denomination table, the total
 * and the document that results when nothing is recognised. Each table row is loaded separately
 * into the fixture's controller, and the sections of the returned JSON are compared with
 * WithoutTime applied. The rows also mark where this format is narrower than it might seem: dates
 * with slashes only, three table columns and no thousands commas.
 */
#include "device/ukx7.h"

#include <gtest/gtest.h>

#include "device/device_types.h"
#include "line_report_helpers.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;
using test::WithoutTime;
using namespace std::string_literals;

class KX7Test : public ::testing::Test {
 protected:
  std::unique_ptr<TKX7> kx = test::MakeTestController<TKX7>();
};

TEST_F(KX7Test, HeaderLines) {
  struct Case {
    const char* text;
    const char* header;
  };
  // The month comes first: 03/05/2024 is the fifth of March and becomes 2024-03-05. A date already
  // in year-month-day form is not recognised, and its keys are then left out. "Customer ID" and
  // "Serial No" both fill machineId, with trailing spaces removed.
  const Case cases[] = {
      // Printed month/day/year, kept year-month-day.
      {"03/05/2024 14:07:09\n",
       R"({"date":"2024-03-05","time":"14:07:09","machineId":"BRAK","user":"BRAK"})"},
      {"12/31/2023\t\t23:59:59\r\ncustomer id: 7001\r\n",
       R"({"date":"2023-12-31","time":"23:59:59","machineId":"7001","user":"BRAK"})"},
      {"Serial No 77-1 \r\nOperator ID: 2\r\n", R"({"machineId":"77-1","user":"2"})"},
      // An empty machine number keeps the default.
      {"Customer ID:   \r\n", R"({"machineId":"BRAK","user":"BRAK"})"},
      {"2024-03-05 14:07:09\n", R"({"machineId":"BRAK","user":"BRAK"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithoutTime(kx->LoadData(c.text))["header"], Json(c.header));
  }
}

TEST_F(KX7Test, TableAndTotal) {
  struct Case {
    const char* text;
    const char* data;
    const char* summary;
  };
  // The summary comes from the "Total:" line and is not added up from the items, so the second
  // case has a sum of 20 and no items. There is no reject column, hence "unfit" is "0" throughout.
  // In the last case none of the lines qualifies: four numbers, a missing colon, and a comma in
  // the amount.
  const Case cases[] = {
      {"EUR\r\n 5 2 10\r\n10 1 10\r\nTotal: 3 20\r\n",
       R"({"mode":"BRAK","items":[{"denom":"5","fit":"2","unfit":"0","amount":"10"},)"
       R"({"denom":"10","fit":"1","unfit":"0","amount":"10"}],"currency":"EUR"})",
       R"({"fit":"3","unfit":"0","amount":"20"})"},
      {"total:3 20\r\n", R"({"mode":"BRAK","items":[]})",
       R"({"fit":"3","unfit":"0","amount":"20"})"},
      // Four numbers are no table line; "Total" needs its colon; the KX-7 keeps commas.
      {"10 1 0 10\r\nTotal 3 20\r\n10 1 1,0\r\n", R"({"mode":"BRAK","items":[]})", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const json doc = WithoutTime(kx->LoadData(c.text));
    EXPECT_EQ(doc["data"], Json(c.data));
    EXPECT_EQ(doc["summary"], Json(c.summary));
  }
}

TEST_F(KX7Test, NothingRecognisedGivesTheDefaultDocument) {
  // There is no serialNo key here, not even an empty list, and the currency key is missing too.
  const json expected = Json(R"({
      "header":{"machineId":"BRAK","user":"BRAK"},
      "title":{"title":"Varnel KX-7"},
      "data":{"mode":"BRAK","items":[]},
      "summary":{}})");
  // The s suffix matters for the last text, which begins with NUL and would otherwise be empty.
  for (const std::string& text : {""s, "?\r\n\r\n"s, "\0\x1b[0m"s}) {
    EXPECT_EQ(WithoutTime(kx->LoadData(text)), expected);
  }
}

TEST_F(KX7Test, NoiseAndLongNumbersEndInBoundedTime) {
  // Less noise under a sanitizer, where the same parsing takes far longer.
  const size_t size = test::Sanitized() ? 256 * 1024 : 2 * 1024 * 1024;
  EXPECT_EQ(WithoutTime(kx->LoadData(test::ReportNoise(size, 7)))["title"]["title"], "Varnel KX-7");
  const json doc = WithoutTime(kx->LoadData(test::LongDigitLines(5000)));
  // Only the title is checked: the point is that lines of 5000 digits do not stop LoadData from
  // returning a document.
  EXPECT_EQ(doc["title"]["title"], "Varnel KX-7");
}

}  // namespace
}  // namespace vk
