// Varnel KX-14: the KX-30 report with the operator's name in the header and no reject column.
#pragma once

#include <string>

#include "device/device_types.h"

namespace vk {

class TKX14 : public TDevModel<4> {
 public:
  TKX14() = default;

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

}  // namespace vk
