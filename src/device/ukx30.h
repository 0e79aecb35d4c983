// Varnel KX-30/KX-31: a report cut into blocks at lines of 30 dashes, the title between runs of
// dashes. The KX-14 and KX-9 share parts of its parsing (kx30 below).
#pragma once

#include <string>
#include <vector>

#include "device/device_types.h"

namespace vk {

class TKX30 : public TDevModel<1> {
 public:
  TKX30() = default;

  std::string LoadData(const std::string& devProtocolData) override;

  std::string ParseHeader(const std::string& text);
  std::string ParseTitle(const std::string& text);
  std::string ParseData(const std::string& text);
  std::string ParseSummary(const std::string& text);
  std::string ParseSerialNumbers(const std::string& text);
  static std::vector<std::string> CleanText(const std::vector<std::string>& lines);

 protected:
  void registerSections() override;
};

// The parsing the KX-30 shares with its relatives.
namespace kx30 {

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

}  // namespace kx30

}  // namespace vk
