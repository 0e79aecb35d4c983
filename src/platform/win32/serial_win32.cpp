// The Windows communications calls behind the serial layer, nearly one to one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/serial.h"

namespace vk::platform {

namespace {

HANDLE H(TSerialHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Windows keeps the last error of a call that succeeded as it was; this layer promises 0.
bool Result(BOOL ok) {
  // Only success resets the code; after a failure it stays as the system set it, for
  // LastSystemErrorCode to pick up.
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok != FALSE;
}

}  // namespace

std::string SerialSystemPath(std::string_view devicePath) {
  return std::string(devicePath);
}

TSerialHandle SerialOpen(std::string_view devicePath) {
  const std::string path(devicePath);
  // Share mode 0 makes the open exclusive: a port that is already open fails here. The zero flags
  // choose synchronous access, which SerialRead relies on when it passes no OVERLAPPED structure.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return kInvalidSerialHandle;
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<TSerialHandle>(h);
}

bool SerialClose(TSerialHandle handle) {
  return Result(CloseHandle(H(handle)));
}

bool SerialSetLineSettings(TSerialHandle handle, const TSerialLineSettings& s) {
  // The line's present settings are not read first: the record replaces them whole, and DCB
  // members without a counterpart in it stay zero. The caller's DCBlength is ignored in favour of
  // the real structure size.
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = s.BaudRate;
  // Windows supports binary mode only, while the record starts with false, so callers have to set
  // this field.
  dcb.fBinary = s.fBinary;
  dcb.fParity = s.fParity;
  dcb.fOutxCtsFlow = s.fOutxCtsFlow;
  dcb.fOutxDsrFlow = s.fOutxDsrFlow;
  // This member and fRtsControl are two bits wide; the kLineControl codes 0 to 2 fit unchanged.
  dcb.fDtrControl = s.fDtrControl;
  dcb.fDsrSensitivity = s.fDsrSensitivity;
  dcb.fTXContinueOnXoff = s.fTXContinueOnXoff;
  dcb.fOutX = s.fOutX;
  dcb.fInX = s.fInX;
  dcb.fErrorChar = s.fErrorChar;
  dcb.fNull = s.fNull;
  dcb.fRtsControl = s.fRtsControl;
  dcb.fAbortOnError = s.fAbortOnError;
  dcb.XonLim = s.XonLim;
  dcb.XoffLim = s.XoffLim;
  dcb.ByteSize = s.ByteSize;
  dcb.Parity = s.Parity;
  dcb.StopBits = s.StopBits;
  dcb.XonChar = s.XonChar;
  dcb.XoffChar = s.XoffChar;
  dcb.ErrorChar = s.ErrorChar;
  dcb.EofChar = s.EofChar;
  dcb.EvtChar = s.EvtChar;
  return Result(SetCommState(H(handle), &dcb));
}

bool SerialSetTimeouts(TSerialHandle handle, const TSerialTimeouts& t) {
  COMMTIMEOUTS ct{};
  // With all five values zero no time-out applies, and a read then waits until the full count has
  // arrived.
  ct.ReadIntervalTimeout = t.ReadIntervalTimeout;
  ct.ReadTotalTimeoutMultiplier = t.ReadTotalTimeoutMultiplier;
  ct.ReadTotalTimeoutConstant = t.ReadTotalTimeoutConstant;
  ct.WriteTotalTimeoutMultiplier = t.WriteTotalTimeoutMultiplier;
  ct.WriteTotalTimeoutConstant = t.WriteTotalTimeoutConstant;
  return Result(SetCommTimeouts(H(handle), &ct));
}

bool SerialSetQueueSizes(TSerialHandle handle, uint32_t inQueue, uint32_t outQueue) {
  return Result(SetupComm(H(handle), inQueue, outQueue));
}

bool SerialGetEventMask(TSerialHandle handle, uint32_t& mask) {
  DWORD m = 0;
  const bool ok = Result(GetCommMask(H(handle), &m));
  // The mask is written even on failure, so callers must look at the returned flag before using
  // it.
  mask = m;
  return ok;
}

bool SerialSetEventMask(TSerialHandle handle, uint32_t mask) {
  return Result(SetCommMask(H(handle), mask));
}

bool SerialClearErrors(TSerialHandle handle, uint32_t& errors, uint32_t& inQueue) {
  DWORD e = 0;
  COMSTAT stat{};
  const bool ok = Result(ClearCommError(H(handle), &e, &stat));
  errors = e;
  // A failed call reports nothing waiting, so a caller that goes by the count does not start a
  // read on a dead line.
  inQueue = ok ? stat.cbInQue : 0;
  return ok;
}

bool SerialRead(TSerialHandle handle, void* buffer, uint32_t count, uint32_t& bytesRead) {
  // The read waits as the time-outs set by SerialSetTimeouts say.
  DWORD got = 0;
  // A time-out is not an error: the call then succeeds with fewer bytes than asked for, possibly
  // 0.
  const bool ok = Result(ReadFile(H(handle), buffer, count, &got, nullptr));
  bytesRead = got;
  return ok;
}

uint32_t LastSystemErrorCode() {
  // The code belongs to the calling thread and the next Windows call may replace it, so ask right
  // after the failed serial call.
  return GetLastError();
}

std::string SystemErrorMessage(uint32_t code) {
  wchar_t* text = nullptr;
  // The system allocates the text and stores its address in the pointer, hence the cast of &text;
  // LocalFree below releases it. IGNORE_INSERTS is needed because no arguments are supplied for
  // placeholders such as %1.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result;
  if (length > 0 && text) {
    // System texts end in a line break: "Access is denied." plus CR and LF is 19 characters, and
    // 17 remain.
    DWORD n = length;
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
    // Passing the length keeps the terminating zero out of the count, so result gets exactly the
    // text's bytes.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    result.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), result.data(), bytes, nullptr,
                        nullptr);
  }
  if (text) LocalFree(text);
  // Still empty when the system has no text for the code.
  return result;
}

}  // namespace vk::platform
