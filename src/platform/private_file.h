// Files that only the user may read: the user's own folder for the program's temporary files
// (summaries, the downloaded installer), new files made there under names nobody can plant,
// and log files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string_view>

namespace vk::platform {

// The user's private folder for temporary files, created when missing. POSIX:
// $XDG_RUNTIME_DIR/varnel-kasjer, else ~/.cache/varnel-kasjer/tmp, with access for the user
// only; Windows: "VarnelKasjer" in the user's temporary folder. Raises std::runtime_error when
// it cannot be made or is not the user's own (a link, another owner).
std::filesystem::path PrivateTempFolder();

// Makes folder (its missing parents as usual) with access for the user only (0700). An existing
// folder must be the user's own and not a link; access for others is taken away. Raises
// std::runtime_error. Nothing but the creation on Windows.
void EnsurePrivateFolder(const std::filesystem::path& folder);

// Creates a new empty file folder/(stem + extension), or stem + "_2" + extension and so on when
// that name is taken: never through an existing file or link (O_CREAT|O_EXCL|O_NOFOLLOW),
// readable and writable by the user only (0600). Returns its path; raises std::runtime_error
// with the system's reason.
std::filesystem::path CreateExclusiveFile(const std::filesystem::path& folder,
                                          std::string_view stem, std::string_view extension);

// Opens file for appending; a file created here is for the user only (0600) and so is its
// folder when that has to be made (0700). nullptr when it cannot be opened (errno), also when
// something other than a plain file stands at the path.
std::FILE* OpenPrivateAppend(const std::filesystem::path& file);

}  // namespace vk::platform
