// What the program knows about itself and the account it runs under.
#pragma once

#include <filesystem>
#include <string>

namespace vk::platform {

// Full path of the running program file.
std::filesystem::path ProgramFilePath();

// The version the program was built with, four dotted numbers ("1.0.0.0").
std::string ProgramVersion();

// The operating system's name and version, readable text.
std::string OsDescription();

// The computer (or domain) name and the user name of the account the process runs under.
std::string ComputerName();
std::string UserName();

// The folder for temporary files.
std::filesystem::path TempFolder();

// The memory the process holds in RAM (its resident set, its working set on Windows) as text
// such as "48212 kB"; "unknown" where the system does not tell.
std::string ResidentMemory();

}  // namespace vk::platform
