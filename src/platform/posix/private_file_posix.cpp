#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/program.h"

namespace vk::platform {

namespace {

std::runtime_error SystemError(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

// A folder given by the environment is used only when it is an absolute path to a folder.
std::filesystem::path FolderFromEnv(const char* name) {
  const char* v = std::getenv(name);
  // An empty path tells PrivateTempFolder to go on to its next choice.
  if (!v || v[0] != '/') return {};
  std::error_code ec;
  return std::filesystem::is_directory(v, ec) ? std::filesystem::path(v) : std::filesystem::path();
}

}  // namespace

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  // Only the last folder gets 0700; its parents get the usual mode. EEXIST also covers a file of
  // that name, which O_DIRECTORY refuses below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw SystemError("cannot create the folder " + folder.string(), errno);
  // Opened without following a link, so that what is checked is what is used.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw SystemError("cannot open the folder " + folder.string(), errno);
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  // Any bit for group or others triggers the change: 0755 & 077 is 055, so the mode becomes 0700,
  // while 0700 is left alone.
  if (ok && (st.st_mode & 077) != 0) ::fchmod(fd, 0700);
  ::close(fd);
  if (!ok) throw std::runtime_error("the folder " + folder.string() + " is not the user's own");
}

std::filesystem::path PrivateTempFolder() {
  std::filesystem::path folder;
  if (auto runtime = FolderFromEnv("XDG_RUNTIME_DIR"); !runtime.empty())
    folder = runtime / "varnel-kasjer";
  else if (auto home = FolderFromEnv("HOME"); !home.empty())
    folder = home / ".cache" / "varnel-kasjer" / "tmp";
  else
    folder = TempFolder() / ("varnel-kasjer-" + std::to_string(::geteuid()));
  EnsurePrivateFolder(folder);
  return folder;
}

std::filesystem::path CreateExclusiveFile(const std::filesystem::path& folder,
                                          std::string_view stem, std::string_view extension) {
  for (int n = 1; n <= 1000; ++n) {
    std::string name(stem);
    if (n > 1) name += "_" + std::to_string(n);
    name += extension;
    std::filesystem::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) throw SystemError("cannot create file " + path.string(), errno);
  }
  throw std::runtime_error("cannot create file " + (folder / std::string(stem)).string() +
                           ": every name is taken");
}

std::FILE* OpenPrivateAppend(const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    std::error_code ec;
    const auto folder = file.parent_path();
    if (!std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder.parent_path(), ec);
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return nullptr;
    }
  }
  // O_APPEND puts each write at the current end of the file. The mode counts only when the file is
  // created here.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may itself change errno.
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "a");
  // A stream that was opened owns the descriptor, and fclose closes it; after a failure it is
  // still ours.
  if (!f) ::close(fd);
  return f;
}

}  // namespace vk::platform
