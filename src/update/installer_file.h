// The operating-system side of the installer file: creating it exclusively, making it runnable
// and starting it. One implementation per system (installer_file_posix.cpp,
// installer_file_win32.cpp); each compiles to nothing on the other.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vk {

// A file created anew for writing. Creation fails when anything (a file, a link) already stands
// at the path, so a name planted in a shared temporary folder is never written through.
class TNewFile {
 public:
  // Raises std::runtime_error with the system's reason when the file cannot be created.
  explicit TNewFile(const std::filesystem::path& path);
  ~TNewFile();
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  // False with the reason in error when the system refuses the bytes.
  bool Write(const char* data, size_t size, std::string& error);
  // Flushes and closes; false with the reason when that fails. Called by the destructor too.
  bool Close(std::string& error);

 private:
  std::filesystem::path FPath;
#ifdef _WIN32
  void* FHandle = nullptr;
#else
  int FFd = -1;
#endif
};

// Lets the owner run the file (POSIX); nothing to do on Windows. Raises std::runtime_error.
void MakeInstallerExecutable(const std::filesystem::path& file);

// Starts the installer with the parameters in workingDir and does not wait for it. Windows: the
// shell's "open" verb with the parameters joined by blanks and a normal window. POSIX: the file
// itself is executed with each parameter as one argument, never through a shell. False with the
// system's reason in error when it could not be started.
bool StartInstaller(const std::filesystem::path& file, const std::vector<std::string>& parameters,
                    const std::filesystem::path& workingDir, std::string& error);

}  // namespace vk
