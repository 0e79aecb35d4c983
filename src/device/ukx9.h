// Varnel KX-9: only the denomination table is cut out as a block; the header (date, time,
// currency) is read from the whole text once the table was found.
#pragma once

#include <string>
#include <vector>

#include "device/device_types.h"

namespace vk {

class TKX9 : public TDevModel<3> {
 public:
  TKX9() = default;

  std::string LoadData(const std::string& devProtocolData) override;

  std::string ParseHeader(const std::string& text);
  std::string ParseData(const std::string& text);
  static std::vector<std::string> CleanText(const std::vector<std::string>& lines);

 protected:
  void registerSections() override;
};

}  // namespace vk
