/*
 * Checks what DataPlaces reports as folders and database text, first with no settings file
 * written, then with one selecting PostgreSQL.
 */
#include "app/data_places.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_core.h"
#include "config/configuration.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// SetUp only composes paths; a test that writes a file must create its folder first.
class DataPlacesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected log folder sits beside this program: bin/varnel-kasjer.exe gives bin/log.
    params_.programFile = dir_.path() / "bin" / "varnel-kasjer.exe";
    params_.databaseFile = dir_.path() / "Baza" / "data.dbs";
    params_.configFile = dir_.path() / "Baza" / "tallomat3.ini";
  }

  test::TempDir dir_;
  test::TLogCapture log_;
  TAppStartParams params_;
};

TEST_F(DataPlacesTest, TheSqliteFileOfTheDataFolder) {
  // No ini exists here, so SQLite is the expected result without a configured engine.
  TConfiguration configuration(params_.configFile);
  const TDataPlaces places = DataPlaces(params_, &configuration);
  EXPECT_EQ(places.dataFolder, dir_.path() / "Baza");
  EXPECT_EQ(places.logFolder, dir_.path() / "bin" / "log");
  EXPECT_EQ(places.database, "SQLite, " + params_.databaseFile.string());
  EXPECT_EQ(places.databaseFolder, dir_.path() / "Baza");
}

TEST_F(DataPlacesTest, ASharedServerIsNamedAndHasNoFolder) {
  fs::create_directories(params_.configFile.parent_path());
  test::WriteFileBytes(params_.configFile,
                       "[DATABASE]\nengine=postgresql\nhost=db.kasa.local\nport=5433\n"
                       "dbname=kasjer\n");
  // Constructed after the write, so the settings are already on disk.
  TConfiguration configuration(params_.configFile);
  const TDataPlaces places = DataPlaces(params_, &configuration);
  EXPECT_EQ(places.database, "PostgreSQL, serwer db.kasa.local:5433, baza kasjer");
  // databaseFile still points into Baza, so an empty folder shows that path is disregarded for a
  // server.
  EXPECT_TRUE(places.databaseFolder.empty());
  // The settings and the logs are still the desk's own.
  EXPECT_EQ(places.dataFolder, dir_.path() / "Baza");
  EXPECT_EQ(places.logFolder, dir_.path() / "bin" / "log");
}

}  // namespace
}  // namespace vk
