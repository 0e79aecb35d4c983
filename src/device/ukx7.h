// Varnel KX-7: a short report recognised line by line, with the date printed month/day/year and
// a "Total:" sum line; it prints no serial numbers.
#pragma once

#include <string>
#include <string_view>

#include "device/device_types.h"

namespace vk {

class TKX7 : public TDevModel<6> {
 public:
  TKX7() = default;

  std::string LoadData(const std::string& devProtocolData) override;

  // Control characters removed.
  static std::string CleanText(std::string_view text);

  std::string ParseHeader(const std::string& text);
  std::string ParseTitle(const std::string& text);
  std::string ParseData(const std::string& text);
  std::string ParseSummary(const std::string& text);

 protected:
  void registerSections() override;
};

}  // namespace vk
