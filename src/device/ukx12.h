// Varnel KX-12: a short report recognised line by line, the currency printed on every table line
// and a "Total" sum line; it prints no serial numbers.
#pragma once

#include <string>
#include <string_view>

#include "device/device_types.h"

namespace vk {

class TKX12 : public TDevModel<7> {
 public:
  TKX12() = default;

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
