// Varnel KX-30/KX-31: a report cut into blocks at lines of 30 dashes, the title between runs of
// dashes (the block-report family).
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

}  // namespace vk
