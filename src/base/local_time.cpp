/*
 * Turns a moment into local calendar fields with the platform's reentrant call and builds text
 * from them in a fixed buffer.
 */
#include "base/local_time.h"

namespace vk {

std::tm LocalTime(std::time_t moment) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &moment);
#else
  localtime_r(&moment, &tm);
#endif
  return tm;
}

std::string FormatLocalTime(std::time_t moment, const char* format) {
  const std::tm tm = LocalTime(moment);
  char buffer[64];
  const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
  return std::string(buffer, n);
}

}  // namespace vk
