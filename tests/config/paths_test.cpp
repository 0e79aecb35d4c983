#include "config/paths.h"

#include <gtest/gtest.h>

#include "platform/program.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(app_); }
  TempDir dir_;
  fs::path prog_ = dir_.path() / "Prog";
  fs::path app_ = prog_ / "App";
};

TEST_F(PathsTest, WithoutDataPathFileTheDataFolderIsBazaAboveTheProgramFolder) {
  EXPECT_EQ(AppParentFolder(app_), prog_);
  EXPECT_EQ(AppParentFolder(app_.string() + "/"), prog_);
  EXPECT_FALSE(fs::exists(prog_ / "Baza"));
  EXPECT_EQ(DataFolder(app_), prog_ / "Baza");
  EXPECT_TRUE(fs::is_directory(prog_ / "Baza"));
  EXPECT_EQ(DatabaseFilePath(app_), prog_ / "Baza" / "data.dbs");
  EXPECT_EQ(ConfigFilePath(app_), prog_ / "Baza" / "tallomat3.ini");
  EXPECT_EQ(AppParentFolder(), platform::ProgramFilePath().parent_path().parent_path());
}

TEST_F(PathsTest, DataPathFileNamesTheFolder) {
  fs::path other = dir_.path() / "Dane" / "zażółć";
  struct Case {
    std::string content;
    fs::path expected;
  } cases[] = {
      {other.string() + "\r\n", other},
      {"\xEF\xBB\xBF  " + other.string() + "/ \n\n", other},
      {other.string() + "/../zażółć/./", other},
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
  WriteFileBytes(app_ / "data.path", (dir_.path() / "plain" / "Baza").string());
  EXPECT_EQ(DataFolder(app_), dir_.path() / "plain" / "Baza");
  EXPECT_EQ(DatabaseFilePath(app_), dir_.path() / "plain" / "Baza" / "data.dbs");
}

}  // namespace
}  // namespace vk
