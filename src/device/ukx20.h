// Varnel KX-20: the KX-36 under its own name; it parses exactly like the KX-36.
#pragma once

#include <string>

#include "device/ukx36.h"

namespace vk {

class TKX20 : public TKX36 {
 public:
  TKX20() = default;

  static std::string DeviceCaption() { return "Varnel KX-20"; }
  std::string DeviceName() const override { return DeviceCaption(); }
  std::string RsEOT() const override;
};

}  // namespace vk
