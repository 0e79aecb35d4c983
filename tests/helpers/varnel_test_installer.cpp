// The installer an update test downloads and starts on Windows, where the update runs a program
// rather than a script: writes its working folder and its arguments, one a line, to the file
// VK_TEST_INSTALLER_RECORD names (whole or not at all: through a ".part" file renamed at the end).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  const char* record = std::getenv("VK_TEST_INSTALLER_RECORD");
  if (!record || !*record) return 2;
  const std::filesystem::path target = std::filesystem::u8path(record);
  std::filesystem::path part = target;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary);
    out << std::filesystem::current_path().string() << "\n";
    for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
    if (!out) return 1;
  }
  std::error_code ec;
  std::filesystem::rename(part, target, ec);
  return ec ? 1 : 0;
}
