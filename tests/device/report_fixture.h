// Printed report fixtures for the parser tests: the text as the controller receives it and the
// document it must give.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "base/codepage.h"
#include "support/temp_dir.h"

namespace vk::test {

// The fixture's bytes decoded from the machines' code page, as the main window hands them over.
inline std::string ReportText(const std::string& relative) {
  return DecodeCp1250(ReadFileBytes(FixturePath(relative)));
}

inline nlohmann::json ExpectedDocument(const std::string& relative) {
  return nlohmann::json::parse(ReadFileBytes(FixturePath(relative)));
}

// The document without its moment of parsing, after checking that "time" comes first.
inline nlohmann::json WithoutTime(const std::string& document) {
  EXPECT_EQ(document.rfind("{\"time\":\"", 0), 0u) << document;
  nlohmann::json parsed = nlohmann::json::parse(document);
  parsed.erase("time");
  return parsed;
}

// The document's "time": local time in the document's format ("2024-03-05T14:07:09.120Z").
inline void ExpectDocumentTime(const std::string& document) {
  static const std::regex format(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  const nlohmann::json parsed = nlohmann::json::parse(document);
  ASSERT_TRUE(parsed.contains("time")) << document;
  EXPECT_TRUE(std::regex_match(parsed["time"].get<std::string>(), format)) << parsed["time"];
}

inline nlohmann::json Json(const std::string& text) {
  return nlohmann::json::parse(text);
}

}  // namespace vk::test
