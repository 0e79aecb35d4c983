#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/posix/serial_posix_speed.h"
#include "platform/serial.h"

namespace vk::platform {

namespace {

thread_local uint32_t t_lastError = 0;

bool Succeed() {
  t_lastError = 0;
  return true;
}

bool Fail(int error) {
  t_lastError = static_cast<uint32_t>(error);
  return false;
}

// What termios has no place for: the time-outs and the event mask are kept here per handle.
struct THandleState {
  TSerialTimeouts timeouts;
  uint32_t eventMask = 0;
};

std::mutex g_stateMutex;
std::unordered_map<int, THandleState> g_states;

// The descriptor of a handle this layer opened and has not closed yet, else -1.
int KnownFd(TSerialHandle handle) {
  if (handle < 0 || handle > INT32_MAX) return -1;
  const int fd = static_cast<int>(handle);
  std::lock_guard lock(g_stateMutex);
  return g_states.count(fd) ? fd : -1;
}

speed_t SpeedConstant(uint32_t baud) {
  switch (baud) {
    case 50:
      return B50;
    case 75:
      return B75;
    case 110:
      return B110;
    case 134:
      return B134;
    case 150:
      return B150;
    case 200:
      return B200;
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 1800:
      return B1800;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
#ifdef B57600
    case 57600:
      return B57600;
#endif
#ifdef B115200
    case 115200:
      return B115200;
#endif
#ifdef B230400
    case 230400:
      return B230400;
#endif
#ifdef B460800
    case 460800:
      return B460800;
#endif
#ifdef B921600
    case 921600:
      return B921600;
#endif
    default:
      return B0;
  }
}

void SetModemLine(int fd, int line, uint8_t control) {
  // A pseudo-terminal or an adapter without modem lines refuses this; the line works without.
  if (control == kLineControlDisable) {
    ioctl(fd, TIOCMBIC, &line);
  } else if (control == kLineControlEnable) {
    ioctl(fd, TIOCMBIS, &line);
  }
}

// strerror_r comes in a GNU and an XSI form; both are served.
[[maybe_unused]] const char* ErrorText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* ErrorText(const char* result, const char*) {
  return result;
}

}  // namespace

std::string SerialSystemPath(std::string_view devicePath) {
  constexpr std::string_view kComPrefix = "\\\\.\\COM";
  constexpr std::string_view kDevicePrefix = "\\\\.\\";
  if (devicePath.substr(0, kComPrefix.size()) == kComPrefix) {
    const std::string_view digits = devicePath.substr(kComPrefix.size());
    unsigned number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec == std::errc() && end == digits.data() + digits.size() && number >= 1) {
      return "/dev/ttyS" + std::to_string(number - 1);
    }
    return "";
  }
  // Other Windows device names have no counterpart here.
  if (devicePath.substr(0, kDevicePrefix.size()) == kDevicePrefix) return "";
  return std::string(devicePath);
}

TSerialHandle SerialOpen(std::string_view devicePath) {
  const std::string path = SerialSystemPath(devicePath);
  if (path.empty()) {
    Fail(ENOENT);
    return kInvalidSerialHandle;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Fail(errno);
    return kInvalidSerialHandle;
  }
  // TIOCEXCL keeps other programs out but not a privileged one, and not a second open of this
  // program; the lock covers both.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = (errno == EWOULDBLOCK) ? EBUSY : errno;
    ::close(fd);
    Fail(error);
    return kInvalidSerialHandle;
  }
  if (ioctl(fd, TIOCEXCL) != 0) {
    const int error = errno;  // ENOTTY: a plain file is no serial line
    ::close(fd);
    Fail(error);
    return kInvalidSerialHandle;
  }
  {
    std::lock_guard lock(g_stateMutex);
    g_states[fd] = THandleState{};
  }
  Succeed();
  return fd;
}

bool SerialClose(TSerialHandle handle) {
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  {
    std::lock_guard lock(g_stateMutex);
    g_states.erase(fd);
  }
  // The exclusive flag outlives this descriptor on a pseudo-terminal whose other side stays open,
  // which would keep the next open out.
  ioctl(fd, TIOCNXCL);
  if (::close(fd) != 0 && errno != EINTR) return Fail(errno);
  return Succeed();
}

bool SerialSetLineSettings(TSerialHandle handle, const TSerialLineSettings& s) {
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) return Fail(errno);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
  tio.c_cflag &= ~CRTSCTS;
#endif
#ifdef CMSPAR
  tio.c_cflag &= ~CMSPAR;
#endif
  tio.c_cflag |= CLOCAL | CREAD;
  tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);

  switch (s.ByteSize) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    case 8:
      tio.c_cflag |= CS8;
      break;
    default:
      return Fail(EINVAL);
  }
  switch (s.Parity) {
    case kNoParity:
      break;
    case kOddParity:
      tio.c_cflag |= PARENB | PARODD;
      break;
    case kEvenParity:
      tio.c_cflag |= PARENB;
      break;
#ifdef CMSPAR
    case kMarkParity:
      tio.c_cflag |= PARENB | CMSPAR | PARODD;
      break;
    case kSpaceParity:
      tio.c_cflag |= PARENB | CMSPAR;
      break;
#endif
    default:
      return Fail(EINVAL);
  }
  switch (s.StopBits) {
    case kOneStopBit:
      break;
    case kTwoStopBits:
      tio.c_cflag |= CSTOPB;
      break;
    case kOne5StopBits:
      // The UART sends 1.5 stop bits for the "two" setting when a byte has 5 bits.
      if (s.ByteSize != 5) return Fail(EINVAL);
      tio.c_cflag |= CSTOPB;
      break;
    default:
      return Fail(EINVAL);
  }
  if (s.fParity) tio.c_iflag |= INPCK;
#ifdef CRTSCTS
  if (s.fOutxCtsFlow || s.fRtsControl == kLineControlHandshake) tio.c_cflag |= CRTSCTS;
#endif
  if (s.fOutX) tio.c_iflag |= IXON;
  if (s.fInX) tio.c_iflag |= IXOFF;
  if (s.XonChar) tio.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
  if (s.XoffChar) tio.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);
  // Reads return at once with what is there; the caller's loop does the waiting.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;

  if (s.BaudRate == 0) return Fail(EINVAL);
  const speed_t speed = SpeedConstant(s.BaudRate);
  const bool freeSpeed = (speed == B0);
  if (!freeSpeed) {
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
  }
  if (tcsetattr(fd, TCSANOW, &tio) != 0) return Fail(errno);
  if (freeSpeed && !posix::SetFreeLineSpeed(fd, s.BaudRate)) return Fail(errno);

  SetModemLine(fd, TIOCM_DTR, s.fDtrControl);
  if (s.fRtsControl != kLineControlHandshake) SetModemLine(fd, TIOCM_RTS, s.fRtsControl);
  return Succeed();
}

bool SerialSetTimeouts(TSerialHandle handle, const TSerialTimeouts& timeouts) {
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  std::lock_guard lock(g_stateMutex);
  g_states[fd].timeouts = timeouts;
  return Succeed();
}

bool SerialSetQueueSizes(TSerialHandle handle, uint32_t, uint32_t) {
  // The terminal driver's queues have a fixed size.
  if (KnownFd(handle) < 0) return Fail(EBADF);
  return Succeed();
}

bool SerialGetEventMask(TSerialHandle handle, uint32_t& mask) {
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  std::lock_guard lock(g_stateMutex);
  mask = g_states[fd].eventMask;
  return Succeed();
}

bool SerialSetEventMask(TSerialHandle handle, uint32_t mask) {
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  std::lock_guard lock(g_stateMutex);
  g_states[fd].eventMask = mask;
  return Succeed();
}

bool SerialClearErrors(TSerialHandle handle, uint32_t& errors, uint32_t& inQueue) {
  errors = 0;
  inQueue = 0;
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  // A device that went away (or a pseudo-terminal whose other side closed) answers EIO here.
  int waiting = 0;
  if (ioctl(fd, FIONREAD, &waiting) != 0) return Fail(errno);
  inQueue = waiting > 0 ? static_cast<uint32_t>(waiting) : 0;
  return Succeed();
}

bool SerialRead(TSerialHandle handle, void* buffer, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  const int fd = KnownFd(handle);
  if (fd < 0) return Fail(EBADF);
  if (count == 0) return Succeed();
  for (;;) {
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) {
      bytesRead = static_cast<uint32_t>(n);
      return Succeed();
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Succeed();
    return Fail(errno);
  }
}

uint32_t LastSystemErrorCode() {
  return t_lastError;
}

std::string SystemErrorMessage(uint32_t code) {
  char buffer[256] = {};
  const char* text = ErrorText(strerror_r(static_cast<int>(code), buffer, sizeof buffer), buffer);
  return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

}  // namespace vk::platform
