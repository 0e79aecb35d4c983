// The JSON text writer of the parsers: separators between members and elements, nested
// containers, the escapes of each family, and objects and item tables written from matches.
#include "device/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vk {
namespace {

TEST(JsonTextTest, WritesCompactJsonWithEscapes) {
  const std::string value = "a\"b\\c\td\x01 zażółć\r\n\b";
  struct Case {
    TJsonEscapes escapes;
    const char* escaped;
  };
  const Case cases[] = {
      {TJsonEscapes::Unicode, R"(a\"b\\c\u0009d\u0001 zażółć\u000d\u000a\u0008)"},
      {TJsonEscapes::Short, R"(a\"b\\c\td\u0001 zażółć\r\n\u0008)"},
  };
  for (const Case& c : cases) {
    TJsonText text(c.escapes);
    text.BeginObject()
        .Member("plain", "x")
        .Member("escaped", value)
        .Key("items")
        .BeginArray()
        .Item("10", "1", "0", "10")
        .Raw("{}")
        .Value("")
        .EndArray()
        .Key("empty")
        .BeginArray()
        .EndArray()
        .EndObject();
    EXPECT_EQ(text.Text(), std::string(R"({"plain":"x","escaped":")") + c.escaped +
                               R"(","items":[)"
                               R"({"denom":"10","fit":"1","unfit":"0","amount":"10"},{},""],)"
                               R"("empty":[]})");
    EXPECT_EQ(nlohmann::json::parse(text.Text())["escaped"], value);
    // Taken out, the writer starts again from nothing.
    const std::string taken = text.Take();
    EXPECT_EQ(taken.front(), '{');
    EXPECT_EQ(text.BeginArray().EndArray().Text(), "[]");
  }
}

TEST(JsonTextTest, ObjectsFromNamedGroups) {
  const TRegex re(R"((?<date>\d{4}-\d{2}-\d{2}) (?<count>\d+)(?<rest>x)?)");
  const auto members = {TGroupMember("date"), TGroupMember("fit", "count"),
                        TGroupMember::Fixed("unfit", "0"), TGroupMember("rest"),
                        TGroupMember("missing")};
  // A group that took no part and a name the pattern lacks give "".
  EXPECT_EQ(MatchObject(re, "on 2024-03-05 12\t", members, TJsonEscapes::Short),
            R"({"date":"2024-03-05","fit":"12","unfit":"0","rest":"","missing":""})");
  EXPECT_EQ(MatchObject(re, "no date", members, TJsonEscapes::Short), "{}");
  const TRegex value(R"(=(?<value>.*))");
  EXPECT_EQ(MatchObject(value, "=\t", {"value"}, TJsonEscapes::Short), R"({"value":"\t"})");
  EXPECT_EQ(MatchObject(value, "=\t", {"value"}, TJsonEscapes::Unicode), R"({"value":"\u0009"})");
}

TEST(JsonTextTest, ItemTables) {
  const TRegex four(R"(^(?<denom>\d+) (?<fit>\d+) (?<unfit>\d+) (?<amount>\d+)$)");
  const TRegex three(R"(^(?<currency>[A-Z]{3}) (?<denom>\d+) (?<fit>\d+) (?<amount>\d+)$)");
  TJsonText text(TJsonEscapes::Unicode);
  text.BeginArray();
  EXPECT_EQ(text.Items(four, "10 1 2 30\n20 1 0 20\nx"), 2u);
  std::vector<std::string> currencies;
  // A table without a reject column gives "0"; each row is seen after its item.
  EXPECT_EQ(
      text.Items(three, "PLN 50 2 100\nEUR 5 1 5",
                 [&](const TRegexMatch& row) { currencies.push_back(row.Group("currency")); }),
      2u);
  EXPECT_EQ(text.Items(four, "none"), 0u);
  EXPECT_EQ(text.EndArray().Text(), R"([{"denom":"10","fit":"1","unfit":"2","amount":"30"},)"
                                    R"({"denom":"20","fit":"1","unfit":"0","amount":"20"},)"
                                    R"({"denom":"50","fit":"2","unfit":"0","amount":"100"},)"
                                    R"({"denom":"5","fit":"1","unfit":"0","amount":"5"}])");
  EXPECT_EQ(currencies, (std::vector<std::string>{"PLN", "EUR"}));
}

}  // namespace
}  // namespace vk
