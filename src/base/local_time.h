// The local time of a moment, the one place that knows which thread-safe call the system has
// for it (std::localtime shares one buffer between threads).
#pragma once

#include <ctime>
#include <string>

namespace vk {

// The moment as local calendar fields.
std::tm LocalTime(std::time_t moment);
// The moment in local time written by std::strftime; "" when the result would pass 63 bytes.
std::string FormatLocalTime(std::time_t moment, const char* format);

}  // namespace vk
