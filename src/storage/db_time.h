// Date-time values as the database keeps them: local time as "YYYY-MM-DD hh:mm:ss", so that
// comparing two values as text compares them in time.
#pragma once

#include <ctime>
#include <string>

namespace vk {

std::string DbDateTime(std::time_t moment);
std::string DbDateTimeNow();

}  // namespace vk
