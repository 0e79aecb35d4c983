// Whether a folder takes data: a real write, so that a full disk is told apart from a folder
// that merely lets a file be made.

#include "platform/atomic_file.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using platform::TFolderWrite;

size_t Entries(const fs::path& folder) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(ProbeFolderWriteTest, AWritableFolderTakesDataAndKeepsNothing) {
  TempDir dir;
  EXPECT_EQ(platform::ProbeFolderWrite(dir.path()), TFolderWrite::kWritable);
  EXPECT_EQ(Entries(dir.path()), 0u);
  std::string reason;
  EXPECT_EQ(platform::ProbeFolderWrite(dir.path() / "missing", &reason), TFolderWrite::kRefused);
  EXPECT_FALSE(reason.empty());
}

#ifndef _WIN32
// A process file-size limit stands in for a full disk: a file can still be made, data cannot
// be written.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit lim = FOld;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    ::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

TEST(ProbeFolderWriteTest, AFolderThatTakesAnEmptyFileButNoDataIsFull) {
  TempDir dir;
  std::string reason;
  TFolderWrite result;
  {
    FileSizeLimit full(1024);
    platform::CreatePrivateFile(dir.path() / "empty");  // what a probe without data would see
    result = platform::ProbeFolderWrite(dir.path(), &reason);
  }
  EXPECT_EQ(result, TFolderWrite::kFull);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(Entries(dir.path()), 1u) << "the probe is removed";
}
#endif

}  // namespace
}  // namespace vk::test
