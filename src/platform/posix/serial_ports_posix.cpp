#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/serial.h"
#include "platform/serial_ports.h"

namespace vk::platform {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeviceFamilies[] = {"ttyS", "ttyUSB", "ttyACM"};

// The number after the family's name ("ttyUSB12" -> 12), or -1 when the rest is not all digits.
long DeviceNumber(std::string_view name, std::string_view family) {
  if (name.size() <= family.size() || name.substr(0, family.size()) != family) return -1;
  long number = 0;
  for (char c : name.substr(family.size())) {
    if (c < '0' || c > '9' || number > 1000000) return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The worker's settings string splits at ";" and the port window shows one line per name.
bool UsableAsPortName(const std::string& name) {
  return name.find_first_of(";\r\n") == std::string::npos;
}

bool OpensExclusively(const std::string& path) {
  const TSerialHandle handle = SerialOpen(path);
  if (handle == kInvalidSerialHandle) return false;
  SerialClose(handle);
  return true;
}

// A folder in a shared place such as /tmp could have been made by somebody else, who could then
// point its links at any device; only the user's own, unshared folder is trusted.
bool IsPrivateFolder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  return st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void AppendDeviceNodes(std::vector<std::string>& list) {
  for (std::string_view family : kDeviceFamilies) {
    std::vector<std::pair<long, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      const long number = DeviceNumber(name, family);
      if (number >= 0) found.emplace_back(number, it->path().string());
    }
    std::sort(found.begin(), found.end());
    for (auto& [number, path] : found) {
      if (OpensExclusively(path)) list.push_back(std::move(path));
    }
  }
}

void AppendVirtualPorts(std::vector<std::string>& list) {
  const fs::path folder = VirtualPortFolder();
  if (folder.empty() || !IsPrivateFolder(folder)) return;
  std::vector<std::string> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code linkEc;
    if (!it->is_symlink(linkEc)) continue;
    struct stat target {};
    if (::stat(it->path().c_str(), &target) != 0 || !S_ISCHR(target.st_mode)) continue;
    std::string path = it->path().string();
    if (UsableAsPortName(path)) found.push_back(std::move(path));
  }
  std::sort(found.begin(), found.end());
  for (auto& path : found) {
    if (OpensExclusively(path)) list.push_back(std::move(path));
  }
}

}  // namespace

fs::path VirtualPortFolder() {
  if (const char* own = std::getenv("VARNEL_SIM_DIR"); own && *own) return fs::path(own);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    return fs::path(runtime) / "varnel-sim";
  }
  return fs::path("/tmp") / ("varnel-sim-" + std::to_string(::geteuid()));
}

void EnumerateComPorts(std::vector<std::string>* list) {
  if (list == nullptr) return;
  AppendDeviceNodes(*list);
  AppendVirtualPorts(*list);
}

}  // namespace vk::platform
