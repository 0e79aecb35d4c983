// The user's private folder and the files made there, against what another user of a shared
// machine could plant: links, files of their own, folders open to everyone. The modes and the
// links are POSIX's; on Windows the folder is the user's own temporary folder, whose access
// Windows already limits to the user, and what is left to show is that a new file never opens
// one that exists.
#include "platform/private_file.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "platform/program.h"
#include "support/temp_dir.h"

namespace vk::platform {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

#ifndef _WIN32
mode_t Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Points XDG_RUNTIME_DIR (and HOME) somewhere else for one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PrivateFileTest, TheTemporaryFolderIsTheUsersOwn) {
  test::TempDir dir;
  {
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    const fs::path folder = PrivateTempFolder();
    EXPECT_EQ(folder, dir.path() / "varnel-kasjer");
    EXPECT_EQ(Mode(folder), 0700u);
    // One left open to others (an older program, a careless copy) is closed again.
    ::chmod(folder.c_str(), 0777);
    EXPECT_EQ(PrivateTempFolder(), folder);
    EXPECT_EQ(Mode(folder), 0700u);
  }
  {
    // Without a runtime folder: the user's cache.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "");
    ScopedEnv home("HOME", dir.path().string());
    EXPECT_EQ(PrivateTempFolder(), dir.path() / ".cache" / "varnel-kasjer" / "tmp");
    EXPECT_EQ(Mode(dir.path() / ".cache" / "varnel-kasjer" / "tmp"), 0700u);
  }
  // A link planted where the folder belongs is refused, not followed.
  test::TempDir other;
  fs::create_directory(other.path() / "victim");
  fs::create_directory_symlink(other.path() / "victim", other.path() / "varnel-kasjer");
  ScopedEnv runtime("XDG_RUNTIME_DIR", other.path().string());
  EXPECT_THROW(PrivateTempFolder(), std::runtime_error);
}
#else
TEST(PrivateFileTest, TheTemporaryFolderIsInTheUsersOwn) {
  const fs::path folder = PrivateTempFolder();
  EXPECT_EQ(folder, TempFolder() / "VarnelKasjer");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(PrivateTempFolder(), folder) << "an existing one is taken as it is";
}
#endif

TEST(PrivateFileTest, ANewFileNeverGoesThroughWhatStandsAtItsName) {
  test::TempDir dir;
  const fs::path folder = dir.path();
  WriteFileBytes(folder / "victim", "the user's own file");
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
#ifndef _WIN32
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(folder / "victim", p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(folder / "nowhere", p); }},
      {"file open to all",
       [](const fs::path& p) {
         WriteFileBytes(p, "planted");
         ::chmod(p.c_str(), 0666);
       }},
#else
      {"file", [](const fs::path& p) { WriteFileBytes(p, "planted"); }},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }},
#endif
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string stem = "varnel_raport_" + std::to_string(++n);
    c.plant(folder / (stem + ".html"));
    const fs::path made = CreateExclusiveFile(folder, stem, ".html");
    EXPECT_EQ(made, folder / (stem + "_2.html"));
#ifndef _WIN32
    EXPECT_EQ(Mode(made), 0600u);
#endif
    EXPECT_EQ(fs::file_size(made), 0u);
  }
  EXPECT_EQ(ReadFileBytes(folder / "victim"), "the user's own file");
#ifndef _WIN32
  EXPECT_FALSE(fs::exists(folder / "nowhere"));
  EXPECT_EQ(ReadFileBytes(folder / "varnel_raport_3.html"), "planted");
#else
  EXPECT_EQ(ReadFileBytes(folder / "varnel_raport_1.html"), "planted");
  EXPECT_TRUE(fs::is_empty(folder / "varnel_raport_2.html"));
#endif
  EXPECT_EQ(CreateExclusiveFile(folder, "free", ".pdf"), folder / "free.pdf");
  EXPECT_THROW(CreateExclusiveFile(folder / "missing", "x", ".pdf"), std::runtime_error);
}

TEST(PrivateFileTest, LogFilesAreForTheUserOnly) {
  test::TempDir dir;
  const fs::path file = dir.path() / "log" / "day.log";
  std::FILE* f = OpenPrivateAppend(file);
  ASSERT_NE(f, nullptr);
  std::fputs("one\n", f);
  std::fclose(f);
#ifndef _WIN32
  EXPECT_EQ(Mode(dir.path() / "log"), 0700u);
  EXPECT_EQ(Mode(file), 0600u);
#endif
  f = OpenPrivateAppend(file);
  ASSERT_NE(f, nullptr);
  std::fputs("two\n", f);
  std::fclose(f);
  EXPECT_EQ(ReadFileBytes(file), "one\ntwo\n");
#ifndef _WIN32
  WriteFileBytes(dir.path() / "victim", "keep");
  fs::create_symlink(dir.path() / "victim", dir.path() / "log" / "link.log");
  EXPECT_EQ(OpenPrivateAppend(dir.path() / "log" / "link.log"), nullptr);
  EXPECT_EQ(ReadFileBytes(dir.path() / "victim"), "keep");
#endif
}

}  // namespace
}  // namespace vk::platform
