#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vk::platform {

namespace {

std::string SystemError(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace

namespace {

// privateMode: the new file is 0600 whatever it replaces; otherwise it keeps the mode of the
// file it replaces.
void WriteAtomically(const std::filesystem::path& file, std::string_view data, bool privateMode) {
  static std::atomic<unsigned> counter{0};
  // The temporary file has to be in the target's folder, as rename does not work across file
  // systems.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  int fd = -1;
  std::filesystem::path tmp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    // Process id and counter keep processes and threads apart; O_EXCL catches a name left by an
    // earlier process with the same id.
    tmp = folder / (".vk-" + file.filename().string() + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(counter++) + ".tmp");
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0)
    throw std::runtime_error(SystemError("cannot create a file in " + folder.string(), errno));
  struct stat old {};
  if (privateMode) {
    ::fchmod(fd, 0600);
  } else if (::stat(file.c_str(), &old) == 0) {
    ::fchmod(fd, old.st_mode & 07777);
  }
  const char* p = data.data();
  size_t left = data.size();
  int err = 0;
  while (left > 0 && err == 0) {
    const ssize_t n = ::write(fd, p, left);
    // An interrupted write has stored nothing, so it is repeated; a short one moves p on and the
    // loop writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
    } else {
      p += n;
      left -= static_cast<size_t>(n);
    }
  }
  // The data must be on disk before the rename, or a crash could leave the new name on incomplete
  // content.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  // Closed on every path, but the first error is the one kept for the message.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && ::rename(tmp.c_str(), file.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error(SystemError("cannot write " + file.string(), err));
  }
  // The rename itself must reach the disk too.
  SyncFolder(folder);
}

}  // namespace

void WriteFileAtomically(const std::filesystem::path& file, std::string_view data) {
  WriteAtomically(file, data, false);
}

void WritePrivateFileAtomically(const std::filesystem::path& file, std::string_view data) {
  WriteAtomically(file, data, true);
}

void SyncFolder(const std::filesystem::path& folder) {
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
}

void CreatePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return;
  // The root is its own parent, hence the second test. A failure here is left for mkdir to report.
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
  }
  // EEXIST may mean that another process was faster or that a file has the name; the check below
  // tells them apart.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::runtime_error(SystemError("cannot create folder " + folder.string(), errno));
  if (!std::filesystem::is_directory(folder, ec))
    throw std::runtime_error("not a folder: " + folder.string());
}

TFolderWrite ProbeFolderWrite(const std::filesystem::path& folder, std::string* reason) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path probe =
      folder / (".vk-write-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  int err = fd < 0 ? errno : 0;
  if (fd >= 0) {
    const std::string block(kFolderProbeBytes, '\0');
    size_t written = 0;
    while (err == 0 && written < block.size()) {
      const ssize_t n = ::write(fd, block.data() + written, block.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        err = errno;
      else
        written += static_cast<size_t>(n);
    }
    // Space is often taken only when the data goes to the disk.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    ::unlink(probe.c_str());
  }
  if (err == 0) return TFolderWrite::kWritable;
  if (reason) *reason = std::strerror(err);
  const bool full = err == ENOSPC || err == EDQUOT || err == EFBIG;
  return full ? TFolderWrite::kFull : TFolderWrite::kRefused;
}

void CreatePrivateFile(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(SystemError("cannot create " + file.string(), errno));
  // The umask may have taken bits away, never added any; 0600 is what is meant either way.
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace vk::platform
