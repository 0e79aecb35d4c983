#include "device/device_types.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "base/format.h"
#include "device/ukx12.h"
#include "device/ukx14.h"
#include "device/ukx20.h"
#include "device/ukx22.h"
#include "device/ukx30.h"
#include "device/ukx36.h"
#include "device/ukx60.h"
#include "device/ukx7.h"
#include "device/ukx9.h"

namespace vk {

namespace {

using namespace std::string_view_literals;

// The digit counts repetitions, not bytes: kCrLf6 is six CR LF pairs, 12 bytes. A shorter run also
// occurs inside a longer one of the same kind, as kLf5 does in kLf10, so these are not
// interchangeable.
constexpr std::string_view kCrLf6 = "\r\n\r\n\r\n\r\n\r\n\r\n"sv;
constexpr std::string_view kCrLf8 = "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"sv;
constexpr std::string_view kLf5 = "\n\n\n\n\n"sv;
constexpr std::string_view kLf6 = "\n\n\n\n\n\n"sv;
constexpr std::string_view kLf10 = "\n\n\n\n\n\n\n\n\n\n"sv;

// clang-format off
constexpr TDeviceTypeInfo kDeviceTypes[] = {
  // type class    name            menu entry       menu speed  EOT      report start            title
  // The KX-30 and KX-31 print their own numbers; "VARNEL KX-3" begins both.
  {1, "TKX30", "Varnel KX-30", "Varnel KX-30/KX-31", 7, "9600", kCrLf6, "VARNEL KX-3"sv,  nullptr,         &MakeDevController<TKX30>},
  {2, "TKX60", "Varnel KX-60", "Varnel KX-60",       8, "9600", kLf6,   "VARNEL KX-60"sv, nullptr,         &MakeDevController<TKX60>},
  {3, "TKX9",  "Varnel KX-9",  "Varnel KX-9",        1, "9600", "VB@"sv, "KX-9 "sv,       nullptr,         &MakeDevController<TKX9>},
  {4, "TKX14", "Varnel KX-14", "Varnel KX-14",       3, "9600", kCrLf6, "VARNEL KX-14"sv, nullptr,         &MakeDevController<TKX14>},
  // The line-pattern models, parsed over the whole text; their reports print no title.
  {5, "TKX36", "Varnel KX-36", "Varnel KX-36",       4, "9600", kLf10,  "Varnel KX-36"sv, "Varnel KX-36",  &MakeDevController<TKX36>},
  {6, "TKX7",  "Varnel KX-7",  "Varnel KX-7",        0, "9600", kCrLf8, "Varnel KX-7"sv,  "Varnel KX-7",   &MakeDevController<TKX7>},
  {7, "TKX12", "Varnel KX-12", "Varnel KX-12",       2, "9600", kCrLf6, "Varnel KX-12"sv, "Varnel KX-12",  &MakeDevController<TKX12>},
  {8, "TKX22", "Varnel KX-22", "Varnel KX-22",       6, "9600", kLf5,   "Varnel KX-22"sv, "Varnel KX-22",  &MakeKX22Controller},
  {9, "TKX20", "Varnel KX-20", "Varnel KX-20",       5, "9600", kLf10,  "Varnel KX-20"sv, "Varnel KX-20",  &MakeDevController<TKX20>},
};
// clang-format on

}  // namespace

std::span<const TDeviceTypeInfo> DeviceTypes() {
  return kDeviceTypes;
}

const TDeviceTypeInfo* FindDeviceType(int type) {
  // Compares the stored number, not the position, so lookups do not depend on row order.
  for (const auto& info : kDeviceTypes) {
    if (info.type == type) return &info;
  }
  return nullptr;
}

const TDeviceTypeInfo& DeviceTypeRow(int type) {
  const TDeviceTypeInfo* info = FindDeviceType(type);
  if (!info) throw std::invalid_argument(Format("unknown device type %d", {type}));
  return *info;
}

bool HasDevController(int type) {
  const TDeviceTypeInfo* info = FindDeviceType(type);
  // A row with a null factory is a known type that still cannot be created.
  return info && info->factory;
}

std::unique_ptr<TDevController> CreateDevController(int type, const std::string& port, bool asTask,
                                                    bool dino, bool pluxee) {
  const TDeviceTypeInfo* info = FindDeviceType(type);
  if (!info || !info->factory) {
    throw std::invalid_argument(Format("unsupported device type %d", {type}));
  }
  // Both switches go to whichever factory the row holds; MakeDevController ignores them.
  return info->factory(port, asTask, dino, pluxee);
}

namespace {

// The model numbers named as "KX-<digits>" in text, letter case ignored, in order.
std::vector<int> ModelNumbers(std::string_view text) {
  std::vector<int> numbers;
  for (size_t at = 0; at + 3 < text.size(); ++at) {
    const bool kx = (text[at] == 'K' || text[at] == 'k') &&
                    (text[at + 1] == 'X' || text[at + 1] == 'x') && text[at + 2] == '-';
    if (!kx) continue;
    size_t end = at + 3;
    int number = 0;
    while (end < text.size() && end < at + 6 && text[end] >= '0' && text[end] <= '9')
      number = number * 10 + (text[end++] - '0');
    if (end > at + 3) numbers.push_back(number);
  }
  return numbers;
}

// The first lines of a printout, where every model prints its name.
std::string_view HeadLines(std::string_view text) {
  constexpr int kHeadLines = 6;
  size_t end = 0;
  for (int line = 0; line < kHeadLines; ++line) {
    end = text.find('\n', end);
    if (end == std::string_view::npos) return text;
    ++end;
  }
  return text.substr(0, end);
}

}  // namespace

std::optional<std::string> PrintedByOtherModel(std::string_view text,
                                               const std::string& deviceName) {
  const std::vector<int> printed = ModelNumbers(HeadLines(text));
  if (printed.empty()) return std::nullopt;
  const int number = printed.front();
  for (const TDeviceTypeInfo& info : DeviceTypes()) {
    const std::vector<int> own = ModelNumbers(info.actionCaption);
    if (std::find(own.begin(), own.end(), number) == own.end()) continue;
    if (deviceName == info.displayName) return std::nullopt;
    return std::string(info.actionCaption);
  }
  return "Varnel KX-" + std::to_string(number);
}

}  // namespace vk
