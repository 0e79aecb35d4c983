#include "platform/atomic_file.h"

#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>

namespace vk::platform {

void WriteFileAtomically(const std::filesystem::path& file, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
  const std::filesystem::path tmp = folder / (L".vk-" + file.filename().wstring() + L"." +
                                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(counter++) + L".tmp");
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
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

}  // namespace vk::platform
