#ifndef _WIN32

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "update/installer_file.h"

extern char** environ;

namespace vk {

namespace {

std::string SystemText(int error) {
  return std::strerror(error);
}

}  // namespace

TNewFile::TNewFile(const std::filesystem::path& path) : FPath(path) {
  // O_EXCL with O_CREAT also refuses a symbolic link at the path, dangling or not.
  FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (FFd < 0) {
    throw std::runtime_error("Cannot create the file " + path.string() + ": " + SystemText(errno));
  }
}

TNewFile::~TNewFile() {
  std::string ignored;
  Close(ignored);
}

bool TNewFile::Write(const char* data, size_t size, std::string& error) {
  if (FFd < 0) {
    error = "The file " + FPath.string() + " is closed";
    return false;
  }
  while (size > 0) {
    const ssize_t n = ::write(FFd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "Cannot write the file " + FPath.string() + ": " + SystemText(errno);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TNewFile::Close(std::string& error) {
  if (FFd < 0) return true;
  const int rc = ::close(FFd);
  FFd = -1;
  if (rc != 0 && errno != EINTR) {
    error = "Cannot write the file " + FPath.string() + ": " + SystemText(errno);
    return false;
  }
  return true;
}

void MakeInstallerExecutable(const std::filesystem::path& file) {
  if (::chmod(file.c_str(), S_IRWXU) != 0) {
    throw std::runtime_error("Cannot make " + file.string() + " executable: " + SystemText(errno));
  }
}

bool StartInstaller(const std::filesystem::path& file, const std::vector<std::string>& parameters,
                    const std::filesystem::path& workingDir, std::string& error) {
  std::vector<char*> argv;
  std::string program = file.string();
  argv.push_back(program.data());
  std::vector<std::string> args = parameters;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  int rc = posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The installer gets none of our open files (database, serial line, sockets).
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // An ignored SIGPIPE and a blocked mask would be inherited by the installer.
  sigset_t signals;
  sigemptyset(&signals);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &signals);
  sigaddset(&signals, SIGPIPE);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &signals);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  pid_t pid = -1;
  // posix_spawn, not posix_spawnp: the path is absolute and a file the kernel cannot execute is
  // an error, never handed to a shell.
  if (rc == 0) rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    error = "Cannot start " + program + ": " + SystemText(rc);
    return false;
  }
  // Collects the exit status should the program still be running when the installer ends.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace vk

#endif  // !_WIN32
