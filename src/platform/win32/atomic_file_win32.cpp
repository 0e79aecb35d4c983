/*
 * Replaces files through a temporary sibling and a rename, creates folders and new files, and
 * tests whether a folder takes writes. The writing and creating calls report failure as
 * std::runtime_error, while the probe returns a verdict with an optional reason text. The
 * replacing write and the probe each build their names from the process id and an atomic counter,
 * so threads and processes do not collide.
 */
#include "platform/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vk::platform {

void WriteFileAtomically(const std::filesystem::path& file, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  // A bare name such as "a.txt" has no parent, hence ".". The temporary file must share the
  // target's folder, because the move below does not allow copying to another volume.
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  // In process 812 the first write of "a.txt" goes to ".vk-a.txt.812-0.tmp".
  const std::filesystem::path tmp = folder / (L".vk-" + file.filename().wstring() + L"." +
                                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(counter++) + L".tmp");
  {
    // The inner block closes the stream before the move, which an open handle would block.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    // Streams do not throw by default, so this one test catches a failed open, write or flush.
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      throw std::runtime_error("cannot write " + file.string());
    }
  }
  if (!MoveFileExW(tmp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    throw std::runtime_error("cannot write " + file.string() + ", error " +
                             std::to_string(GetLastError()));
  }
}

// The data folder and the user's profile are private to the account on Windows already.
void WritePrivateFileAtomically(const std::filesystem::path& file, std::string_view data) {
  WriteFileAtomically(file, data);
}

void CreatePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // The result is tested, not ec: an existing folder is fine, a plain file at the path is not.
  if (!std::filesystem::is_directory(folder, ec))
    throw std::runtime_error("cannot create folder " + folder.string());
}

TFolderWrite ProbeFolderWrite(const std::filesystem::path& folder, std::string* reason) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path probe =
      folder / (L".vk-write-probe-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                std::to_wstring(counter++));
  const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // ERROR_SUCCESS here means that the writing test still has to run.
  DWORD err = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (h != INVALID_HANDLE_VALUE) {
    const std::string block(kFolderProbeBytes, '\0');
    DWORD written = 0;
    if (!WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr))
      err = GetLastError();
    else if (written != block.size())
      err = ERROR_DISK_FULL;  // a disk file takes all of a write unless it is full
    else if (!FlushFileBuffers(h))
      err = GetLastError();
    CloseHandle(h);  // and the file is gone
  }
  if (err == ERROR_SUCCESS) return TFolderWrite::kWritable;
  // The reason is left untouched on success.
  if (reason) *reason = "error " + std::to_string(err);
  const bool full = err == ERROR_DISK_FULL || err == ERROR_HANDLE_DISK_FULL;
  return full ? TFolderWrite::kFull : TFolderWrite::kRefused;
}

void CreatePrivateFile(const std::filesystem::path& file) {
  const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    throw std::runtime_error("cannot create " + file.string() + ", error " +
                             std::to_string(GetLastError()));
  CloseHandle(h);
}

void SyncFolder(const std::filesystem::path&) {
  // MOVEFILE_WRITE_THROUGH and the file system's own journal cover the names on Windows.
}

}  // namespace vk::platform
