// Varnel KX-60: blocks cut at lines of 32 dashes, LF line breaks, thousands commas in amounts,
// and a voucher count ("Sodexo") with 30-digit voucher numbers.
#pragma once

#include <string>
#include <vector>

#include "device/device_types.h"

namespace vk {

class TKX60 : public TDevModel<2> {
 public:
  TKX60() = default;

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
