/*
 * Switches the program's start at logon on and off through a value under the current user's Run
 * key, and tells whether that value exists. Both functions ask for the 64-bit registry view, so
 * they must keep the same flag to see the same value.
 */
#include <windows.h>

#include <string>

#include "platform/autorun.h"

namespace vk::platform {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"VarnelKasjer";

}  // namespace

void SetAutorun(bool enable, const std::filesystem::path& programFile) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw EAutorunError("can't open registry key");
  LSTATUS rc;
  if (enable) {
    // The quotes keep a path with spaces together as one argument, apart from /silent.
    const std::wstring data = L"\"" + programFile.wstring() + L"\" /silent";
    // The size is in bytes and counts the terminating zero: 10 characters give (10 + 1) * 2 = 22.
    rc = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else {
    rc = RegDeleteValueW(key, kValueName);
    // Removing a value that is not there counts as done, so switching off twice is harmless.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) throw EAutorunError("can't write registry value");
}

bool AutorunExists() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS)
    return false;
  // Only the value's presence is tested; the path stored in it may name another program file.
  const bool exists =
      RegQueryValueExW(key, kValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

}  // namespace vk::platform
