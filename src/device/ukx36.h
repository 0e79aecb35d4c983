// Varnel KX-36: a report without separator lines, recognised line by line over the whole text.
// One transmission may carry several reports; only the last one is parsed. The KX-20 is the
// same machine under another name, and the KX-22 cleans its text the same way.
#pragma once

#include <string>
#include <string_view>

#include "device/device_types.h"

namespace vk {

class TKX36 : public TDevModel<5> {
 public:
  TKX36() = default;

  std::string LoadData(const std::string& devProtocolData) override;

  // Control characters and the thousands separator "," removed.
  static std::string CleanText(std::string_view text);
  // The text from the start of the last report (its "Data:" line) on; all of it when no report
  // start is found.
  static std::string CutToLastReport(const std::string& text);

  std::string ParseHeader(const std::string& text);
  std::string ParseTitle(const std::string& text);
  std::string ParseData(const std::string& text);
  std::string ParseSummary(const std::string& text);
  std::string ParseSerialNumbers(const std::string& text);

 protected:
  void registerSections() override;
};

}  // namespace vk
