// Kept apart from the termios code: the kernel's termios2 record clashes with <termios.h>.
#include "platform/posix/serial_posix_speed.h"

#include <cerrno>

#if defined(__linux__)
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace vk::platform::posix {

bool SetFreeLineSpeed(int fd, uint32_t baud) {
#if defined(__linux__) && defined(BOTHER) && defined(TCGETS2)
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) != 0) return false;
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = baud;
  t.c_ospeed = baud;
  return ioctl(fd, TCSETS2, &t) == 0;
#else
  (void)fd;
  (void)baud;
  errno = EINVAL;
  return false;
#endif
}

}  // namespace vk::platform::posix
