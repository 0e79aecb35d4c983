// Line speeds that termios has no constant for (14400, 56000, 128000, 256000 ...).
#pragma once

#include <cstdint>

namespace vk::platform::posix {

// Sets both directions of an open terminal to baud bits per second. False (errno set) when the
// system cannot take a free speed.
bool SetFreeLineSpeed(int fd, uint32_t baud);

}  // namespace vk::platform::posix
