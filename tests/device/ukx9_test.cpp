// KX-9: the denomination table as the only block, the header read from the whole text.
#include "device/ukx9.h"

#include <gtest/gtest.h>

#include "device/report_fixture.h"

namespace vk {
namespace {

using nlohmann::json;
using test::Json;

TEST(KX9Test, WholeTextCases) {
  // One controller loads every text, so a currency remembered from the EUR case would show up in
  // the two later cases, which expect an empty one.
  auto kx9 = TDevController::Make<TKX9>("COM1", false);
  struct Case {
    const char* what;
    std::string text;
    json expected;
  };
  // The NOMINAL block decides whether there is a document at all; without it even a readable date
  // and currency are dropped. With no currency the data section holds an empty string while the
  // header omits the key. The date keeps its printed day-month-year order, and an empty table
  // still gives mode "MANUAL" and an empty list.
  const Case cases[] = {
      {"no table: no header either", "05-03-2024 14:07:09\r\nWALUTA : EUR\r\nVB@", json::object()},
      {"currency goes to header and data",
       "WALUTA : EUR\r\n----------------------------------\r\nNOMINAL\r\n10 2 20\r\nVB@",
       {{"data",
         {{"currency", "EUR"},
          {"mode", "MANUAL"},
          {"items", {{{"denom", "10"}, {"fit", "2"}, {"unfit", "0"}, {"amount", "20"}}}}}},
        {"header", {{"currency", "EUR"}, {"machineId", "BRAK"}, {"user", "BRAK"}}}}},
      {"no currency printed",
       "05-03-2024 14:07:09\r\nNOMINAL\r\nVB@",
       {{"data", {{"currency", ""}, {"mode", "MANUAL"}, {"items", json::array()}}},
        {"header",
         {{"date", "05-03-2024"}, {"time", "14:07:09"}, {"machineId", "BRAK"}, {"user", "BRAK"}}}}},
      {"a lower-case currency is not one",
       "WALUTA : eur\r\nNOMINAL\r\nVB@",
       {{"data", {{"currency", ""}, {"mode", "MANUAL"}, {"items", json::array()}}},
        {"header", {{"machineId", "BRAK"}, {"user", "BRAK"}}}}},
  };
  for (const auto& c : cases) {
    // The what text is printed on failure, since the rows have no other name.
    EXPECT_EQ(test::WithoutTime(kx9->LoadData(c.text)), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace vk
