// Any text read as a report document: the reader must never fail, and the stored document it
// writes must read back to the same report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/calculating.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto report = vk::ReportFromJson(text);
  if (!report) std::abort();

  const std::string stored = vk::ReportToJson(*report);
  const auto again = vk::ReportFromJson(stored);
  if (!again || !(*again == *report)) std::abort();
  if (vk::ReportToJson(*again) != stored) std::abort();

  // The computations refuse malformed numbers with their own errors, nothing else.
  try {
    (void)report->data.TotalAmmount();
  } catch (const vk::EReportError&) {
  }
  try {
    (void)vk::DenomFitCount(report->data, "100");
  } catch (const vk::EConvertError&) {
  }
  (void)vk::IsVoucherMode(report->data);
  return 0;
}
