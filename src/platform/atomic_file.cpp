/*
 * Goes through one folder, without descending into subfolders, and deletes the regular files whose
 * names start with ".vk-" and end in ".tmp", collecting the names it removed.
 */
#include "platform/atomic_file.h"

namespace vk::platform {

std::vector<std::string> RemoveLeftoverTemporaryFiles(const std::filesystem::path& folder) {
  std::vector<std::string> removed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::u8string u8 = it->path().filename().u8string();
    const std::string name(u8.begin(), u8.end());
    // Prefix and suffix take four bytes each, so nine requires something between them and keeps
    // size() - 4 from wrapping.
    if (name.size() < 9 || name.rfind(".vk-", 0) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0)
      continue;
    // Only plain files: a link or folder of that name is not ours.
    std::error_code typeEc;
    if (!std::filesystem::is_regular_file(it->symlink_status(typeEc))) continue;
    std::error_code removeEc;
    if (std::filesystem::remove(it->path(), removeEc)) removed.push_back(name);
  }
  return removed;
}

}  // namespace vk::platform
