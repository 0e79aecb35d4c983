/*
 * Creates, writes and starts the installer file through the Win32 API. TNewFile owns the handle
 * from its constructor until Close, and a null FHandle means closed. The file is opened without
 * sharing, so it must be closed before StartInstaller hands it to the shell. Paths go to the
 * system as wide strings, and error texts come back as UTF-8.
 */
#ifdef _WIN32

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <stdexcept>

#include "update/installer_file.h"

#pragma comment(lib, "shell32.lib")

namespace vk {

namespace {

// The first call measures, the second fills. The length is passed explicitly, so no terminating
// null is counted; empty text returns early because the API rejects a length of 0.
std::string Utf8(const std::wstring& text) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::string SystemText(DWORD error) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address here,
  // hence the cast below. It is copied before LocalFree releases it. Inserts such as %1 are left
  // as they are, since no arguments are passed.
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n ? std::wstring(buffer, n) : L"";
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(error);
  return Utf8(text);
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

}  // namespace

TNewFile::TNewFile(const std::filesystem::path& path) : FPath(path) {
  // CREATE_NEW fails when the name is already taken, and the share mode 0 keeps others from
  // opening the file until Close.
  HANDLE h = CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so it must not reach FHandle,
  // where any value but null counts as open.
  if (h == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("Cannot create the file " + Utf8(path.wstring()) + ": " +
                             SystemText(GetLastError()));
  }
  FHandle = h;
}

TNewFile::~TNewFile() {
  std::string ignored;
  Close(ignored);
}

bool TNewFile::Write(const char* data, size_t size, std::string& error) {
  if (!FHandle) {
    error = "The file is closed";
    return false;
  }
  while (size > 0) {
    // WriteFile takes a 32-bit count, so larger blocks go in steps of at most 1 GiB: 2.5 GiB is
    // requested as 1, 1 and 0.5. The loop advances by the bytes really written.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(FHandle), data, chunk, &written, nullptr)) {
      error = "Cannot write the file: " + SystemText(GetLastError());
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool TNewFile::Close(std::string& error) {
  if (!FHandle) return true;
  const BOOL ok = CloseHandle(static_cast<HANDLE>(FHandle));
  // Cleared even when closing failed, so a later Close, such as the destructor's, does not close
  // the handle twice.
  FHandle = nullptr;
  if (!ok) {
    error = "Cannot write the file: " + SystemText(GetLastError());
    return false;
  }
  return true;
}

void MakeInstallerExecutable(const std::filesystem::path&) {}

bool StartInstaller(const std::filesystem::path& file, const std::vector<std::string>& parameters,
                    const std::filesystem::path& workingDir, std::string& error) {
  std::string joined;
  // No quotes are added, so a parameter must not contain a blank itself; the ones Run passes were
  // split at blanks.
  for (const auto& p : parameters) joined += (joined.empty() ? "" : " ") + p;
  const std::wstring params = Wide(joined);
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", file.wstring().c_str(), params.c_str(),
                                         workingDir.wstring().c_str(), SW_SHOWNORMAL);
  // The shell reports failure as a value of 32 or less.
  if (reinterpret_cast<INT_PTR>(result) <= 32) {
    error = "ShellExecute returned " + std::to_string(reinterpret_cast<INT_PTR>(result));
    return false;
  }
  return true;
}

}  // namespace vk

#endif  // _WIN32
