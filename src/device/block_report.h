// The block-report family (KX-30, KX-14, KX-9): reports cut into blocks at lines of dashes, with
// the marks the printer leaves; the parsing its models share.
#pragma once

#include <map>
#include <string>

#include "device/dev_controller.h"

namespace vk {

namespace blockreport {

// Markers and separator of the KX-30 and KX-14.
inline constexpr const char* kSeparator = "------------------------------";  // 30 dashes
void AddSectionTags(std::map<std::string, TSectionType>& tags);
// The printer marks "[LF]", "[CR]", "[255]" and the firmware tag "V1.00" removed from the
// joined lines.
std::string CleanMarks(std::string joinedLines);
// The title between runs of six dashes, trimmed.
std::string ParseTitle(const std::string& text);
// "currency", "mode" and "items"; withUnfit chooses the four- or three-column table (the latter
// gives every item "unfit" = "0").
std::string ParseData(const std::string& text, bool withUnfit);
std::string ParseSummary(const std::string& text);
std::string ParseSerialNumbers(const std::string& text);

}  // namespace blockreport

}  // namespace vk
