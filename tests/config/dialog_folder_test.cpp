/*
 * Checks which folder a file dialog opens in and how the last choice is kept. RememberDialogFile
 * stores the folder of a chosen file through TConfiguration, and DialogStartFolder reads it back,
 * giving the documents folder when there is no configuration, nothing stored or the stored folder
 * is gone. MakeFileDialogFolder offers both as the callbacks chosen and start, which ask for the
 * configuration at the time of the call.
 */
#include "config/dialog_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "config/configuration.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;

// A Polish folder name, as a user's export folder may well have.
const fs::path kExports = fs::path(u8"Eksport zażółć");

class DialogFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.emplace();
    documents_ = dir_.path() / "Documents";
    fs::create_directories(documents_);
    fs::create_directories(dir_.path() / kExports);
  }
  void TearDown() override { log_.reset(); }

  // Each call reads the settings file anew, so a later Open sees only what an earlier one saved.
  std::unique_ptr<TConfiguration> Open() {
    return std::make_unique<TConfiguration>(dir_.path() / "tallomat3.ini");
  }

  test::TempDir dir_;
  fs::path documents_;
  std::optional<test::TLogCapture> log_;
};

TEST_F(DialogFolderTest, OpensInDocumentsUntilAFileWasChosen) {
  auto configuration = Open();
  EXPECT_EQ(DialogStartFolder(configuration.get(), documents_), documents_);
  EXPECT_EQ(DialogStartFolder(nullptr, documents_), documents_);
}

TEST_F(DialogFolderTest, TheFolderOfTheChosenFileIsKeptInTheSettingsFile) {
  // The file itself is never created: only its folder has to exist.
  const fs::path chosen = dir_.path() / kExports / "serie_20270104.csv";
  RememberDialogFile(Open().get(), chosen);
  // A later start of the program opens its dialogs there.
  auto configuration = Open();
  EXPECT_EQ(DialogStartFolder(configuration.get(), documents_), dir_.path() / kExports);
  const std::u8string folder = (dir_.path() / kExports).u8string();
  EXPECT_NE(ReadFileBytes(dir_.path() / "tallomat3.ini")
                .find("lastFolder=" + std::string(folder.begin(), folder.end())),
            std::string::npos);
}

TEST_F(DialogFolderTest, AFolderThatIsGoneGivesDocumentsAgain) {
  auto configuration = Open();
  RememberDialogFile(configuration.get(), dir_.path() / kExports / "raport.txt");
  fs::remove_all(dir_.path() / kExports);
  EXPECT_EQ(DialogStartFolder(configuration.get(), documents_), documents_);
}

TEST_F(DialogFolderTest, TheWindowsGetTheSettingOfTheMoment) {
  std::unique_ptr<TConfiguration> configuration;
  // The lambda holds the pointer variable by reference, so the configuration assigned further down
  // is seen by this object, which was made while the pointer was still null.
  const TFileDialogFolder folder =
      MakeFileDialogFolder([&configuration] { return configuration.get(); }, documents_);
  // Before the settings are read (and while there are none) the dialogs still open somewhere.
  folder.chosen(dir_.path() / kExports / "a.csv");
  EXPECT_EQ(folder.start(), documents_);
  configuration = Open();
  folder.chosen(dir_.path() / kExports / "a.csv");
  EXPECT_EQ(folder.start(), dir_.path() / kExports);
}

}  // namespace
}  // namespace vk
