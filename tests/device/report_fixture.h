// Printed report fixtures for the parser tests: the text as the controller receives it and the
// document it must give.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/codepage.h"
#include "support/temp_dir.h"

namespace vk::test {

// The fixture's bytes decoded from the machines' code page, as the main window hands them over.
inline std::string ReportText(const std::string& relative) {
  return platform::DecodeCp1250(ReadFileBytes(FixturePath(relative)));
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

inline nlohmann::json Json(const std::string& text) {
  return nlohmann::json::parse(text);
}

}  // namespace vk::test
