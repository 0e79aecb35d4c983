// The JSON text writer of the line-pattern parsers: separators between members and elements,
// nested containers and the escapes a JSON string needs.
#include "device/json_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vk {
namespace {

TEST(JsonTextTest, WritesCompactJsonWithEscapes) {
  const std::string value = "a\"b\\c\td\x01 zażółć";
  TJsonText text;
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
  EXPECT_EQ(text.Text(),
            R"({"plain":"x","escaped":"a\"b\\c\u0009d\u0001 zażółć","items":[)"
            R"({"denom":"10","fit":"1","unfit":"0","amount":"10"},{},""],"empty":[]})");
  EXPECT_EQ(nlohmann::json::parse(text.Text())["escaped"], value);
}

}  // namespace
}  // namespace vk
