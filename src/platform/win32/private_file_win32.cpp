// The user's temporary folder is the user's own on Windows already; what is left is to create
// files without ever opening one that exists.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "platform/private_file.h"
#include "platform/program.h"

namespace vk::platform {

void EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (!std::filesystem::is_directory(folder, ec))
    throw std::runtime_error("cannot create the folder " + folder.string());
}

std::filesystem::path PrivateTempFolder() {
  const std::filesystem::path folder = TempFolder() / "VarnelKasjer";
  EnsurePrivateFolder(folder);
  return folder;
}

std::filesystem::path CreateExclusiveFile(const std::filesystem::path& folder,
                                          std::string_view stem, std::string_view extension) {
  // With stem "log" and extension ".txt" the tries are "log.txt", "log_2.txt", up to
  // "log_1000.txt".
  for (int n = 1; n <= 1000; ++n) {
    std::string name(stem);
    if (n > 1) {
      name += '_';
      name += std::to_string(n);
    }
    name += extension;
    // The name is taken as UTF-8; a plain narrow string would be read in the system's code page.
    const std::filesystem::path path = folder / std::filesystem::u8path(name);
    // CREATE_NEW fails on any existing name, a link included.
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      ::CloseHandle(h);
      return path;
    }
    // Read at once, before building the message can change it.
    const DWORD err = ::GetLastError();
    // Only a taken name is worth another try; a missing folder, for instance, would fail the same
    // way for each number.
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS)
      throw std::runtime_error("cannot create file " + path.string() + ": error " +
                               std::to_string(err));
  }
  throw std::runtime_error("cannot create file " + (folder / std::string(stem)).string() +
                           ": every name is taken");
}

std::FILE* OpenPrivateAppend(const std::filesystem::path& file) {
  std::error_code ec;
  // A failure here is ignored on purpose: without the folder the open below fails and the caller
  // gets nullptr.
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  // Mode "ab" creates a missing file, keeps existing content and writes line ends unchanged.
  return ::_wfopen(file.c_str(), L"ab");
}

}  // namespace vk::platform
