// What the program knows about itself on Windows: its file, the version resource, the system
// and the account it runs under.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <string>
#include <vector>

#include "platform/program.h"

namespace vk::platform {

namespace {

// The first conversion call only measures, the second fills the string. A length of -1 means
// zero-terminated text, and the terminator is then counted too: "AB" measures 3, and pop_back
// leaves 2. With an explicit length nothing is cut off.
std::string Utf8(const wchar_t* text, int length = -1) {
  const int len = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (len <= 0) return {};
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), len, nullptr, nullptr);
  if (length < 0) out.pop_back();  // the converted terminating zero
  return out;
}

}  // namespace

std::filesystem::path ProgramFilePath() {
  // Long paths are possible, so the buffer grows until the whole name fits.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::filesystem::path(L"varnel-kasjer.exe");
    // A truncated name returns the full buffer size, so only a smaller count proves that the name
    // is whole. The buffer goes from 260 to 520, 1040 and so on.
    if (n < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), n));
    buffer.resize(buffer.size() * 2);
  }
}

std::string ProgramVersion() {
  const std::wstring file = ProgramFilePath().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "0.0.0.0";
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, data.data())) return "0.0.0.0";
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // On success info points into data, so data must outlive its use below.
  if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof(VS_FIXEDFILEINFO))
    return "0.0.0.0";
  // Each 32-bit half packs two numbers: 0x00010002 in the upper half gives "1.2".
  return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
         std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
         std::to_string(LOWORD(info->dwFileVersionLS));
}

std::string OsDescription() {
  // GetVersionEx answers what the manifest claims to support; ntdll tells the real version.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW v{};
  // The call needs the record's size set beforehand.
  v.dwOSVersionInfoSize = sizeof v;
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto rtlGetVersion = ntdll ? reinterpret_cast<RtlGetVersionFn>(
                                   reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                             : nullptr;
  // The function returns a status code, where 0 is success, not a BOOL.
  if (!rtlGetVersion || rtlGetVersion(&v) != 0) return "Windows";
  std::string text = "Windows " + std::to_string(v.dwMajorVersion) + "." +
                     std::to_string(v.dwMinorVersion) + " (build " +
                     std::to_string(v.dwBuildNumber) + ")";
  if (v.szCSDVersion[0]) {
    text += ' ';
    text += Utf8(v.szCSDVersion);
  }
  return text;
}

std::string ComputerName() {
  wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  // On success size leaves out the terminator, so it serves as the explicit length for Utf8.
  if (GetComputerNameW(buffer, &size)) return Utf8(buffer, static_cast<int>(size));
  return "localhost";
}

std::string UserDomain() {
  wchar_t buffer[256];
  const DWORD size = static_cast<DWORD>(std::size(buffer));
  const DWORD n = GetEnvironmentVariableW(L"USERDOMAIN", buffer, size);
  // 0 means unset or empty; a value of at least size is the room needed, with the buffer not
  // usable.
  if (n > 0 && n < size) return Utf8(buffer);
  return ComputerName();
}

std::string UserName() {
  wchar_t buffer[257];
  DWORD size = static_cast<DWORD>(std::size(buffer));
  // Here size includes the terminator, unlike in ComputerName, so Utf8 finds the end itself.
  if (GetUserNameW(buffer, &size) && size > 0) return Utf8(buffer);
  return "unknown";
}

std::filesystem::path TempFolder() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  // A count beyond the buffer is the size required, not a path length, so it takes the fallback as
  // well.
  if (n == 0 || n >= std::size(buffer)) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

std::string ResidentMemory() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // Kernel32's own entry of the call, so that no psapi.dll is needed.
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return "unknown";
  // Whole kilobytes, rounded down: 5000000 bytes give "4882 kB".
  return std::to_string(counters.WorkingSetSize / 1024) + " kB";
}

}  // namespace vk::platform
