// Varnel KX-9: only the denomination table is cut out as a block; the header (date, time,
// currency) is read from the whole text once the table was found.
#pragma once

#include <string>
#include <vector>

#include "device/dev_controller.h"

namespace vk {

class TKX9 : public TDevController {
 public:
  TKX9() = default;

  static std::string DeviceCaption() { return "Varnel KX-9"; }
  std::string RsBoundRate() const override { return "9600"; }
  std::string DeviceName() const override { return DeviceCaption(); }
  std::string RsEOT() const override { return "VB@"; }
  std::string LoadData(const std::string& devProtocolData) override;

  std::string ParseHeader(const std::string& text);
  std::string ParseData(const std::string& text);
  static std::vector<std::string> CleanText(const std::vector<std::string>& lines);

 protected:
  void registerSections() override;
};

}  // namespace vk
