// A temporary folder that is removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

namespace vk::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The bytes of a file, or an empty text when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& file);
void WriteFileBytes(const std::filesystem::path& file, const std::string& bytes);
// A fixture file under tests/fixtures/.
std::filesystem::path FixturePath(const std::string& relative);

}  // namespace vk::test
