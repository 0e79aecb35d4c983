// Replacing a file so that a crash at any moment leaves either the old file or the new one
// whole: readers (the user, SoftNet watching its folder) never see half a file.
#pragma once

#include <cstddef>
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

// WriteFileAtomically for a file only its owner may read (0600 on POSIX, whatever the umask);
// when it returns, the file and its name have reached the disk.
void WritePrivateFileAtomically(const std::filesystem::path& file, std::string_view data);

// Creates folder (0700 on POSIX) when it does not exist; its parents are created as usual.
// Raises std::runtime_error when it cannot be created or is not a folder.
void CreatePrivateFolder(const std::filesystem::path& folder);

// Creates an empty file only its owner may read (0600 on POSIX); fails when it exists already.
// Raises std::runtime_error.
void CreatePrivateFile(const std::filesystem::path& file);

enum class TFolderWrite {
  kWritable,
  kFull,     // the disk (or the user's quota) takes no more data
  kRefused,  // no file can be made there (rights, a read-only disk, no such folder)
};

// Whether folder takes data now: writes kFolderProbeBytes into a new file there, flushes it to
// the disk and removes it. A full disk still takes an empty file, so a probe without data could
// not tell. reason receives the system's text when the folder does not take it.
inline constexpr std::size_t kFolderProbeBytes = 256 * 1024;
TFolderWrite ProbeFolderWrite(const std::filesystem::path& folder, std::string* reason = nullptr);

// Makes an unlink or rename in folder durable. Errors are ignored: the change itself is done.
void SyncFolder(const std::filesystem::path& folder);

}  // namespace vk::platform
