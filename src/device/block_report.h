// The block-report family (KX-30, KX-14, KX-9, KX-60): reports cut into blocks at lines of
// dashes, with the marks the printer leaves; the parsing its models share.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "device/dev_controller.h"
#include "device/json_text.h"
#include "device/regex.h"

namespace vk {

namespace blockreport {

// The escapes of the family's documents.
inline constexpr TJsonEscapes kEscapes = TJsonEscapes::Short;
inline TJsonText Writer() {
  return TJsonText(kEscapes);
}
// The match of re in text as one object of the members, "{}" without a match.
inline std::string Object(const TRegex& re, std::string_view text, TGroupMembers members) {
  return MatchObject(re, text, members, kEscapes);
}

// Markers and separator of the KX-30 and KX-14.
inline constexpr const char* kSeparator = "------------------------------";  // 30 dashes
void AddSectionTags(std::map<std::string, TSectionType>& tags);
// The printer marks "[LF]", "[CR]", "[255]" and the firmware tag "V1.00" removed from the
// joined lines.
std::string CleanMarks(std::string joinedLines);
// The same, line by line, as the block dispatch applies it.
inline constexpr dev::TLineCleanUp kCleanUp{&CleanMarks, "[V", false, true};
// The title between runs of six dashes, trimmed.
std::string ParseTitle(const std::string& text);
// "currency", "mode" and "items"; withUnfit chooses the four- or three-column table (the latter
// gives every item "unfit" = "0").
std::string ParseData(const std::string& text, bool withUnfit);
std::string ParseSummary(const std::string& text);
std::string ParseSerialNumbers(const std::string& text);

}  // namespace blockreport

}  // namespace vk
