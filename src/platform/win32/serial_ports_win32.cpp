#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "platform/serial_ports.h"

namespace vk::platform {

// The consumer Windows line (95/98/ME) knew COM1..COM9 only; every supported system is NT-based.
void EnumerateComPorts(std::vector<std::string>* list) {
  if (list == nullptr) return;
  for (int n = 1; n <= 256; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string path = "\\\\.\\" + name;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) continue;
    list->push_back(name);
    CloseHandle(h);
  }
}

std::filesystem::path VirtualPortFolder() {
  return {};
}

}  // namespace vk::platform
