/*
 * Feeds short report texts to LoadData of a KX-12 controller and compares sections of the
 * resulting JSON document with the expected ones. Values the report does not give come out as BRAK
 * or are left out, and unreadable input yields a default document, not an error. Several tests
 * load more than one text into the same controller, so they also show that nothing of one report
 * reaches the next.
 */
#include "device/ukx12.h"

#include <gtest/gtest.h>

#include "device/device_types.h"
#include "line_report_helpers.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;
using test::WithoutTime;
using namespace std::string_literals;

class KX12Test : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so every test starts with an unused
  // controller.
  std::unique_ptr<TKX12> kx = test::MakeTestController<TKX12>();
};

TEST_F(KX12Test, CurrencyOfTheTable) {
  struct Case {
    const char* text;
    const char* data;
  };
  // One currency is given for the whole table: in the first case the USD line is still listed as
  // an item under EUR.
  const Case cases[] = {
      // Without a line of three capitals the first table line names the currency.
      {"EUR 10 1 10\r\nUSD 20 1 20\r\n",
       R"({"mode":"BRAK","items":[{"denom":"10","fit":"1","unfit":"0","amount":"10"},)"
       R"({"denom":"20","fit":"1","unfit":"0","amount":"20"}],"currency":"EUR"})"},
      {"USD\r\nEUR 10 1 10\r\n",
       R"({"mode":"BRAK","items":[{"denom":"10","fit":"1","unfit":"0","amount":"10"}],"currency":"USD"})"},
      // Table lines without currency are not the KX-12's.
      {"10 1 10\r\neur 10 1 10\r\n", R"({"mode":"BRAK","items":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(WithoutTime(kx->LoadData(c.text))["data"], Json(c.data));
  }
}

TEST_F(KX12Test, HeaderAndTotal) {
  // Two blanks between date and time are accepted, and unfit is 0 as the TOTAL line has only a
  // count and an amount.
  const json doc =
      WithoutTime(kx->LoadData("Nr urządzenia: 12\r\n2024-03-05  14:07:09\r\nTOTAL 28 580\r\n"));
  EXPECT_EQ(doc["header"],
            Json(R"({"date":"2024-03-05","time":"14:07:09","machineId":"BRAK","user":"BRAK"})"));
  EXPECT_EQ(doc["summary"], Json(R"({"fit":"28","unfit":"0","amount":"580"})"));
  EXPECT_EQ(WithoutTime(kx->LoadData("Total: 28 580\r\n"))["summary"], Json("{}"));
}

TEST_F(KX12Test, NothingRecognisedGivesTheDefaultDocument) {
  const json expected = Json(R"({
      "header":{"machineId":"BRAK","user":"BRAK"},
      "title":{"title":"Varnel KX-12"},
      "data":{"mode":"BRAK","items":[]},
      "summary":{}})");
  // The s suffix keeps the three NUL characters; as a plain C string the last text would be empty.
  for (const std::string& text : {""s, "x\r\n"s, "\0\0\0"s}) {
    EXPECT_EQ(WithoutTime(kx->LoadData(text)), expected);
  }
}

TEST_F(KX12Test, NoiseAndLongNumbersEndInBoundedTime) {
  const size_t size = test::Sanitized() ? 256 * 1024 : 2 * 1024 * 1024;
  EXPECT_EQ(WithoutTime(kx->LoadData(test::ReportNoise(size, 12)))["title"]["title"],
            "Varnel KX-12");
  const json doc = WithoutTime(kx->LoadData(test::LongDigitLines(5000)));
  ASSERT_EQ(doc["data"]["items"].size(), 0u);
}

}  // namespace
}  // namespace vk
