// The serial line as the serial worker uses it: open a device exclusively, set it up, ask how many
// bytes wait, read them. Shaped after the Windows communications calls, so the Windows build can
// put them behind this header one to one; the POSIX build maps them onto termios.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vk::platform {

// An open device, or kInvalidSerialHandle. The value of INVALID_HANDLE_VALUE on Windows.
using TSerialHandle = std::intptr_t;
inline constexpr TSerialHandle kInvalidSerialHandle = -1;

// Parity and stop-bit codes as the Windows DCB holds them.
inline constexpr uint8_t kNoParity = 0;
inline constexpr uint8_t kOddParity = 1;
inline constexpr uint8_t kEvenParity = 2;
inline constexpr uint8_t kMarkParity = 3;
inline constexpr uint8_t kSpaceParity = 4;
inline constexpr uint8_t kOneStopBit = 0;
inline constexpr uint8_t kOne5StopBits = 1;
inline constexpr uint8_t kTwoStopBits = 2;

// Flow-control codes of fDtrControl and fRtsControl.
inline constexpr uint8_t kLineControlDisable = 0;
inline constexpr uint8_t kLineControlEnable = 1;
inline constexpr uint8_t kLineControlHandshake = 2;

// The line settings record: the fields of the Windows DCB, starting all zero.
struct TSerialLineSettings {
  uint32_t DCBlength = 0;
  uint32_t BaudRate = 0;  // bits per second; 0 is no speed and is refused
  bool fBinary = false;
  bool fParity = false;  // check parity of received bytes
  bool fOutxCtsFlow = false;
  bool fOutxDsrFlow = false;
  uint8_t fDtrControl = kLineControlDisable;
  bool fDsrSensitivity = false;
  bool fTXContinueOnXoff = false;
  bool fOutX = false;
  bool fInX = false;
  bool fErrorChar = false;
  bool fNull = false;
  uint8_t fRtsControl = kLineControlDisable;
  bool fAbortOnError = false;
  uint16_t XonLim = 0;
  uint16_t XoffLim = 0;
  uint8_t ByteSize = 0;  // data bits, 5..8
  uint8_t Parity = kNoParity;
  uint8_t StopBits = kOneStopBit;
  char XonChar = 0;
  char XoffChar = 0;
  char ErrorChar = 0;
  char EofChar = 0;
  char EvtChar = 0;
};

// Time-outs in milliseconds, as the Windows COMMTIMEOUTS record.
struct TSerialTimeouts {
  uint32_t ReadIntervalTimeout = 0;
  uint32_t ReadTotalTimeoutMultiplier = 0;
  uint32_t ReadTotalTimeoutConstant = 0;
  uint32_t WriteTotalTimeoutMultiplier = 0;
  uint32_t WriteTotalTimeoutConstant = 0;
};

// Event mask bits (the Windows EV_ values).
inline constexpr uint32_t kEvRxChar = 0x0001;
inline constexpr uint32_t kEvRxFlag = 0x0002;
inline constexpr uint32_t kEvTxEmpty = 0x0004;
inline constexpr uint32_t kEvCts = 0x0008;
inline constexpr uint32_t kEvDsr = 0x0010;
inline constexpr uint32_t kEvRlsd = 0x0020;
inline constexpr uint32_t kEvBreak = 0x0040;
inline constexpr uint32_t kEvErr = 0x0080;
inline constexpr uint32_t kEvRing = 0x0100;

// The path the system opens for a device path. Windows opens "\\.\COMn" itself; POSIX maps it to
// "/dev/ttyS(n-1)" and takes any other path as it stands.
std::string SerialSystemPath(std::string_view devicePath);

// Opens an existing device for reading and writing, for this handle alone (a device that is open
// elsewhere is busy), without making it the controlling terminal. Fails for anything that is not
// a serial line.
TSerialHandle SerialOpen(std::string_view devicePath);
bool SerialClose(TSerialHandle handle);

bool SerialSetLineSettings(TSerialHandle handle, const TSerialLineSettings& settings);
// Windows reads wait as these say; POSIX reads never wait, so there they are only kept.
bool SerialSetTimeouts(TSerialHandle handle, const TSerialTimeouts& timeouts);
// Driver queue sizes; 0 leaves the driver's choice.
bool SerialSetQueueSizes(TSerialHandle handle, uint32_t inQueue, uint32_t outQueue);
bool SerialGetEventMask(TSerialHandle handle, uint32_t& mask);
bool SerialSetEventMask(TSerialHandle handle, uint32_t mask);

// Clears the line's error state; errors receives the error bits found (CE_ values), inQueue the
// number of received bytes waiting. Fails for a closed or vanished device.
bool SerialClearErrors(TSerialHandle handle, uint32_t& errors, uint32_t& inQueue);
// Reads at most count bytes; bytesRead may be 0. Callers read only what SerialClearErrors reported
// waiting, so a read returns at once on every system.
bool SerialRead(TSerialHandle handle, void* buffer, uint32_t count, uint32_t& bytesRead);

// The error code of the last serial call of this thread, 0 when it succeeded (errno values on
// POSIX, GetLastError values on Windows), and the system's text for a code.
uint32_t LastSystemErrorCode();
std::string SystemErrorMessage(uint32_t code);

}  // namespace vk::platform
