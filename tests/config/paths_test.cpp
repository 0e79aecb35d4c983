/*
 * Checks how the data, database, configuration and log locations follow from the program's folder,
 * using a made-up one in a temporary directory. A data.path file beside the program can name the
 * data folder; without a usable one it is Baza, one level up. Asking for the data folder also
 * creates it, so the tests look at the disk as well as at the returned path.
 */
#include "config/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/program.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

class PathsTest : public ::testing::Test {
 protected:
  // Makes the program folder alone; Baza must still be missing when a test checks that DataFolder
  // creates it.
  void SetUp() override { fs::create_directories(app_); }
  TempDir dir_;
  fs::path prog_ = dir_.path() / "Prog";
  fs::path app_ = prog_ / "App";
};

TEST_F(PathsTest, WithoutDataPathFileTheDataFolderIsBazaAboveTheProgramFolder) {
  EXPECT_EQ(AppParentFolder(app_), prog_);
  // A trailing slash must not count as a level: the plain parent of Prog/App/ is Prog/App, not
  // Prog.
  EXPECT_EQ(AppParentFolder(app_.string() + "/"), prog_);
  EXPECT_FALSE(fs::exists(prog_ / "Baza"));
  EXPECT_EQ(DataFolder(app_), prog_ / "Baza");
  EXPECT_TRUE(fs::is_directory(prog_ / "Baza"));
  EXPECT_EQ(DatabaseFilePath(app_), prog_ / "Baza" / "data.dbs");
  EXPECT_EQ(ConfigFilePath(app_), prog_ / "Baza" / "tallomat3.ini");
  EXPECT_EQ(AppParentFolder(), platform::ProgramFilePath().parent_path().parent_path());
}

// data.path holds UTF-8 text whatever the system's narrow code page.
std::string Utf8(const fs::path& path) {
  // In C++20 this gives char8_t text, which does not convert to std::string, so the bytes are
  // copied over.
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

TEST_F(PathsTest, DataPathFileNamesTheFolder) {
  fs::path other = dir_.path() / "Dane" / fs::path(u8"zażółć");
  // A byte order mark, blanks and line breaks around the path are dropped, as are a final slash
  // and the . and .. steps. A file with nothing else in it counts as missing.
  struct Case {
    std::string content;
    fs::path expected;
  } cases[] = {
      {Utf8(other) + "\r\n", other},
      {"\xEF\xBB\xBF  " + Utf8(other) + "/ \n\n", other},
      {Utf8(other) + "/../zażółć/./", other},
      {"", prog_ / "Baza"},
      {" \r\n\t", prog_ / "Baza"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(app_ / "data.path", c.content);
    EXPECT_EQ(DataFolder(app_), c.expected) << c.content;
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(ConfigFilePath(app_), c.expected / "tallomat3.ini");
  }
}

TEST_F(PathsTest, RelativeDataPathIsTakenFromTheCurrentFolder) {
  WriteFileBytes(app_ / "data.path", "rel/data\n");
  fs::path before = fs::current_path();
  // The current folder belongs to the whole process, so it is put back before the checks. The
  // result has to be absolute to stay right after that.
  fs::current_path(dir_.path());
  fs::path folder = DataFolder(app_);
  fs::current_path(before);
  EXPECT_EQ(folder, dir_.path() / "rel" / "data");
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(PathsTest, UnreadableDataPathSelectsTheDefaultSilently) {
  fs::create_directory(app_ / "data.path");  // a folder cannot be read as text
  EXPECT_EQ(DataFolder(app_), prog_ / "Baza");
}

TEST_F(PathsTest, FolderThatCannotBeMadeIsStillReturned) {
  WriteFileBytes(dir_.path() / "plain", "x");
  // No folder can be created below a plain file. The path is returned all the same, without an
  // exception.
  WriteFileBytes(app_ / "data.path", (dir_.path() / "plain" / "Baza").string());
  EXPECT_EQ(DataFolder(app_), dir_.path() / "plain" / "Baza");
  EXPECT_EQ(DatabaseFilePath(app_), dir_.path() / "plain" / "Baza" / "data.dbs");
}

#ifndef _WIN32
// The Linux package installs the program in /usr/bin, where nothing beside it is writable.
TEST_F(PathsTest, ProgramInUsrBinKeepsDataAndLogsInTheUsersDataFolder) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const fs::path xdg = dir_.path() / "xdg";
  setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  EXPECT_EQ(DataFolder("/usr/bin"), xdg / "VarnelKasjer");
  EXPECT_TRUE(fs::is_directory(xdg / "VarnelKasjer"));
  EXPECT_EQ(DatabaseFilePath("/usr/bin/"), xdg / "VarnelKasjer" / "data.dbs");
  EXPECT_EQ(LogFolder("/usr/bin"), xdg / "VarnelKasjer" / "log");
  // Anywhere else nothing changes: Baza above the program, the log beside it.
  EXPECT_EQ(DataFolder(app_), prog_ / "Baza");
  EXPECT_EQ(LogFolder(app_), app_ / "log");
  // A relative variable does not count; HOME gives the usual place then.
  setenv("XDG_DATA_HOME", "relative", 1);
  const char* home = std::getenv("HOME");
  EXPECT_EQ(
      PackagedDataFolder("/usr/bin"),
      home && home[0] == '/' ? fs::path(home) / ".local" / "share" / "VarnelKasjer" : fs::path());
  // A variable that was unset is removed again; an empty one would not be the same state for later
  // tests.
  if (oldXdg)
    setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}
#endif

}  // namespace
}  // namespace vk
