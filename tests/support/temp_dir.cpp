/*
 * Makes a uniquely named folder for one test and deletes it in the destructor, with helpers that
 * read and write whole files as raw bytes.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace vk::test {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, taken only when the folder did not exist before.
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate =
        std::filesystem::temp_directory_path() / ("vk-test-" + std::to_string(random()));
    // Returns false for a folder that already exists, so another process's folder is never
    // adopted; the loop then draws a new number.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be created");
#else
  std::string tmpl = (std::filesystem::temp_directory_path() / "vk-test-XXXXXX").string();
  // mkdtemp replaces the X's inside tmpl itself, so the string holds the real name afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
#endif
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path FixturePath(const std::string& relative) {
  return std::filesystem::path(VK_FIXTURES_DIR) / relative;
}

}  // namespace vk::test
