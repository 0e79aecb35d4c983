#include "storage/db_time.h"

namespace vk {

std::string DbDateTime(std::time_t moment) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &moment);
#else
  localtime_r(&moment, &tm);
#endif
  char buffer[32];
  const size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer, n);
}

std::string DbDateTimeNow() {
  return DbDateTime(std::time(nullptr));
}

}  // namespace vk
