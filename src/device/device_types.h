// The device types 1-9 and what belongs to each: class, names, line speed, end-of-transmission
// bytes and the factory of its controller. The one place the program asks for a model.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "device/dev_controller.h"

namespace vk {

// dino and pluxee are the voucher switches that only the KX-22 uses.
using TDevControllerFactory = std::unique_ptr<TDevController> (*)(const std::string& port,
                                                                  bool asTask, bool dino,
                                                                  bool pluxee);

struct TDeviceTypeInfo {
  int type;
  const char* className;
  const char* displayName;        // DeviceCaption / DeviceName of the class
  const char* actionCaption;      // the entry of the device menu
  const char* lineSpeed;          // RsBoundRate
  std::string_view eot;           // RsEOT (bytes)
  TDevControllerFactory factory;  // null while the model has no controller in this build
};

inline constexpr const char* kNoDeviceName = "Brak lub nieznane urządzenie";

// All nine types, in type order.
std::span<const TDeviceTypeInfo> DeviceTypes();
// The entry of a type, null for a value outside 1..9.
const TDeviceTypeInfo* FindDeviceType(int type);
// Whether a controller of that type can be created.
bool HasDevController(int type);
// A ready controller of that type (see TDevController::Make). Raises std::invalid_argument
// "unsupported device type %d" for a type without factory, and whatever creation raises.
std::unique_ptr<TDevController> CreateDevController(int type, const std::string& port, bool asTask,
                                                    bool dino = false, bool pluxee = false);

// The factory of a model whose constructor takes no arguments.
template <class T>
std::unique_ptr<TDevController> MakeDevController(const std::string& port, bool asTask, bool,
                                                  bool) {
  return TDevController::Make<T>(port, asTask);
}

}  // namespace vk
