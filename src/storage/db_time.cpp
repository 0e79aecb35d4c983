/*
 * Turns moments into local-time text, for a given time or for now.
 */
#include "storage/db_time.h"

#include "base/local_time.h"

namespace vk {

std::string DbDateTime(std::time_t moment) {
  return FormatLocalTime(moment, "%Y-%m-%d %H:%M:%S");
}

std::string DbDateTimeNow() {
  return DbDateTime(std::time(nullptr));
}

}  // namespace vk
