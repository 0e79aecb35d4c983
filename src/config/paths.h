// Where the program keeps its data: the data folder (chosen by an optional "data.path" file
// beside the program, else "Baza" next to the program's folder) and the database and settings
// files in it. Every call looks again; nothing is remembered.
#pragma once

#include <filesystem>

namespace vk {

// The folder of the running program file.
std::filesystem::path ProgramFolder();

// The folder above programFolder, absolute, without a trailing delimiter.
std::filesystem::path AppParentFolder(const std::filesystem::path& programFolder);
std::filesystem::path AppParentFolder();

// The data folder, created (with its parents; the folder itself 0700) when missing; a failure to
// create it shows only later, when the files in it cannot be opened.
std::filesystem::path DataFolder(const std::filesystem::path& programFolder);
std::filesystem::path DataFolder();

// "data.dbs" and "tallomat3.ini" in the data folder.
std::filesystem::path DatabaseFilePath(const std::filesystem::path& programFolder);
std::filesystem::path DatabaseFilePath();
std::filesystem::path ConfigFilePath(const std::filesystem::path& programFolder);
std::filesystem::path ConfigFilePath();

}  // namespace vk
