#include "platform/program.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

#ifndef VK_VERSION_TEXT
#define VK_VERSION_TEXT "0.0.0.0"
#endif

namespace vk::platform {

std::filesystem::path ProgramFilePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec) / "varnel-kasjer";
  return p;
}

std::string ProgramVersion() {
  std::string v = VK_VERSION_TEXT;
  // Always four numbers, whatever the build system handed over.
  int dots = 0;
  for (char c : v)
    if (c == '.') ++dots;
  for (; dots < 3; ++dots) v += ".0";
  return v;
}

std::string OsDescription() {
  struct utsname u {};
  if (uname(&u) != 0) return "unknown";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

std::string ComputerName() {
  char buf[256] = {};
  // The last byte stays out of the call's reach, so the buffer still ends in zero when a name
  // fills it.
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

std::string UserName() {
  struct passwd pwd {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pwd, buf, sizeof buf, &res) == 0 && res && res->pw_name)
    return res->pw_name;
  if (const char* u = std::getenv("USER")) return u;
  return std::to_string(geteuid());
}

std::filesystem::path TempFolder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  if (ec) return "/tmp";
  return p;
}

std::string ResidentMemory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
  return "unknown";
}

}  // namespace vk::platform
