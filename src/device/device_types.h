// The device types 1-9 and what belongs to each: class, names, line speed, end-of-transmission
// bytes, document title, menu position and the factory of its controller. The one place where a
// model's facts are written; the model classes read their row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
  const char* displayName;    // DeviceCaption / DeviceName of the class
  const char* actionCaption;  // the entry of the device menu
  int menuPosition;           // 0 for the first entry of the device menu
  const char* lineSpeed;      // RsBoundRate
  std::string_view eot;       // RsEOT (bytes)
  // The model's name as the first line of each of its printouts has it (letter case aside):
  // where reading picks up again after a text too long for a report was dropped (RsReportStart).
  std::string_view reportStart;
  const char* title;              // the document title of a model whose report prints none
  TDevControllerFactory factory;  // null while the model has no controller in this build
};

inline constexpr const char* kNoDeviceName = "Brak lub nieznane urządzenie";

// All nine types, in type order.
std::span<const TDeviceTypeInfo> DeviceTypes();
// The entry of a type, null for a value outside 1..9.
const TDeviceTypeInfo* FindDeviceType(int type);
// The entry of a type that exists (the models ask for their own).
const TDeviceTypeInfo& DeviceTypeRow(int type);

// The base of the model of device type Type: its names, line speed, end-of-transmission bytes
// and title are those of its row. TBase is the model it parses like, if any.
template <int Type, class TBase = TDevController>
class TDevModel : public TBase {
 public:
  static constexpr int kType = Type;
  static std::string DeviceCaption() { return DeviceTypeRow(Type).displayName; }
  std::string RsBoundRate() const override { return DeviceTypeRow(Type).lineSpeed; }
  std::string DeviceName() const override { return DeviceCaption(); }
  std::string RsEOT() const override { return std::string(DeviceTypeRow(Type).eot); }
  std::string RsReportStart() const override {
    return std::string(DeviceTypeRow(Type).reportStart);
  }
  std::string DocumentTitle() const override {
    const char* title = DeviceTypeRow(Type).title;
    return title ? title : "";
  }
};
// The model a printed report names in its first lines ("VARNEL KX-30", "KX-9  V1.00") when that
// is another model than the one of deviceName (a display name of the table): its menu caption
// ("Varnel KX-30/KX-31"), or "Varnel KX-<n>" for a number the table does not know. Nothing when
// the text names the chosen model or none at all.
std::optional<std::string> PrintedByOtherModel(std::string_view text,
                                               const std::string& deviceName);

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
