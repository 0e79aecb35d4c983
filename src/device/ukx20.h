// Varnel KX-20: the KX-36 under its own name; it parses exactly like the KX-36.
#pragma once

#include "device/device_types.h"
#include "device/ukx36.h"

namespace vk {

class TKX20 : public TDevModel<9, TKX36> {};

}  // namespace vk
