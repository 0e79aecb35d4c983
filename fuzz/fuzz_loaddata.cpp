// Any byte sequence as a received report, for every model that has a controller: LoadData must
// give a document (KX-22 may refuse with its error) and never crash, hang or misbehave.
// Input: the first byte chooses the model (low four bits, taken modulo 9, plus 1) and how the
// rest reaches it (0x10: handed over as raw bytes instead of decoded from Windows-1250; 0x20 and
// 0x40: the KX-22 voucher switches); the rest is the text. VK_FUZZ_DEVICE_TYPE=N in the
// environment keeps every input on model N.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/codepage.h"
#include "device/device_types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t control = data[0];
  static const int fixedType = [] {
    const char* value = std::getenv("VK_FUZZ_DEVICE_TYPE");
    return value ? std::atoi(value) : 0;
  }();
  const int type = fixedType != 0 ? fixedType : (control & 0x0F) % 9 + 1;
  if (!vk::HasDevController(type)) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string text = (control & 0x10) ? std::string(bytes) : vk::DecodeCp1250(bytes);

  // A fresh controller per input: the KX-22 keeps the mode of the report it parsed last.
  auto controller =
      vk::CreateDevController(type, "COM1", false, (control & 0x20) != 0, (control & 0x40) != 0);
  std::string document;
  try {
    document = controller->LoadData(text);
  } catch (const std::exception&) {
    if (type != 8) throw;  // only the KX-22 refuses reports
    return 0;
  }
  const auto parsed = nlohmann::json::parse(document, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("time")) std::abort();
  if (document.rfind("{\"time\":\"", 0) != 0) std::abort();
  return 0;
}
