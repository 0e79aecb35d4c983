// Replacing a file so that a crash at any moment leaves either the old file or the new one
// whole: readers (the user, SoftNet watching its folder) never see half a file.
#pragma once

#include <filesystem>
#include <string_view>

namespace vk::platform {

// Writes data to a temporary file in the same folder (".vk-<name>.<n>.tmp", so it matches no
// name a reader is looking for), flushes it to disk and renames it over file; the new file
// keeps the permissions of the one it replaces. Raises std::runtime_error with the system's
// reason; the temporary file is removed on any failure.
void WriteFileAtomically(const std::filesystem::path& file, std::string_view data);

}  // namespace vk::platform
