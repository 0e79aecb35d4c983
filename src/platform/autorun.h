// Starting the program with the user's session, in background mode: on Linux an XDG autostart
// entry, on Windows the per-user "Run" registry value. Either starts the program with "/silent".
#pragma once

#include <filesystem>
#include <stdexcept>

namespace vk::platform {

class EAutorunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The name of the entry ("VarnelKasjer" value, "VarnelKasjer.desktop" file).
inline constexpr const char* kAutorunName = "VarnelKasjer";

// Writes (enable) or removes the entry that starts programFile with "/silent". Removing an entry
// that does not exist is no error. Raises EAutorunError.
void SetAutorun(bool enable, const std::filesystem::path& programFile);
// Whether the entry exists. Raises EAutorunError when it cannot be looked at.
bool AutorunExists();

#ifndef _WIN32
// The autostart file: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart, "VarnelKasjer.desktop".
// Raises EAutorunError when neither variable gives an absolute folder.
std::filesystem::path AutorunEntryFile();
// The command line of the entry: the quoted program path, a blank and "/silent", escaped for a
// desktop entry's Exec key. Raises EAutorunError for a path that cannot be written there.
std::string AutorunExecLine(const std::filesystem::path& programFile);
#endif

}  // namespace vk::platform
