// Replacing a file so that a crash at any moment leaves either the old file or the new one
// whole: readers (the user, SoftNet watching its folder) never see half a file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vk::platform {

// Writes data to a temporary file in the same folder (".vk-<name>.<n>.tmp", so it matches no
// name a reader is looking for), flushes it to disk and renames it over file; the new file
// keeps the permissions of the one it replaces. Raises std::runtime_error with the system's
// reason; the temporary file is removed on any failure.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view data);

// Removes the temporary files that WriteFileAtomically left in folder when the program was
// killed in the middle of a write, and returns their names. Errors are ignored: a file that
// stays is harmless and is tried again at the next call.
std::vector<std::string> RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder);

}  // namespace vk::platform
