// Varnel KX-14: the KX-30 report with the operator's name in the header and no reject column.
#pragma once

#include <string>

#include "device/dev_controller.h"

namespace vk {

class TKX14 : public TDevController {
 public:
  TKX14() = default;

  static std::string DeviceCaption() { return "Varnel KX-14"; }
  std::string RsBoundRate() const override { return "9600"; }
  std::string DeviceName() const override { return DeviceCaption(); }
  std::string RsEOT() const override;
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
