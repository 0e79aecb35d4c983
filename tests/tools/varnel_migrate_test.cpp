// varnel-migrate run as a child process: a desk's data folder copied into the database another
// configuration names, its refusal of a target that holds reports, the mapping it prints when
// appending, and its exit codes.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/database.h"
#include "storage/sql.h"
#include "support/environment.h"
#include "support/postgres_server.h"
#include "support/report_database_seed.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/tool_run.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Each test gets two folders: Desk holds a seeded database of 12 reports, the source, and Server
// only a configuration, the target. Both configurations have the same text and name no database,
// so the folder a configuration lies in decides which file is meant.
class VarnelMigrateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Desk());
    fs::create_directories(Server());
    SeedReportDatabase(Desk(), 12);
    WriteFileBytes(Desk() / "tallomat3.ini", "[GENERAL]\ndevice=1\n");
    WriteFileBytes(Server() / "tallomat3.ini", "[GENERAL]\ndevice=1\n");
  }
  fs::path Desk() const { return dir.path() / "desk"; }
  fs::path Server() const { return dir.path() / "server"; }

  TToolRun Run(const std::vector<std::string>& args) {
    return RunTool("varnel-migrate", args, dir.path());
  }
  // Opens a read-only connection of its own for each count, so it sees what the ended tool left in
  // the file and cannot change it.
  int64_t ServerReports() {
    TSqlConnection c;
    c.OpenReadOnly(Server() / kDatabaseFileName);
    return CountRows(c, "reports");
  }

  TempDir dir;
};

// The three runs build on each other: the first fills the target with 12 reports, the second must
// leave them alone, and the third brings the count to 24.
TEST_F(VarnelMigrateTest, CopiesOnceRefusesASecondTimeAndAppendsWithTheMappingPrinted) {
  const std::string config = (Server() / "tallomat3.ini").string();
  const TToolRun first = Run({"--config", config, Desk().string()});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("reports: 12\n"));
  EXPECT_THAT(first.out, HasSubstr("report_change_items: 8\n"));
  EXPECT_EQ(ServerReports(), 12);

  const TToolRun again = Run({"--config", config, Desk().string()});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_THAT(again.err, HasSubstr("already holds 12 reports"));
  EXPECT_THAT(again.err, HasSubstr("--append"));
  EXPECT_EQ(ServerReports(), 12);

  const TToolRun appended = Run({"--append", "--config", config, Desk().string()});
  ASSERT_EQ(appended.exitCode, 0) << appended.err;
  // Ids 1 to 12 are taken in the target, so appended reports move up by 12. Users are renumbered
  // by a shift of their own: user 2 becomes 4.
  EXPECT_THAT(appended.out, HasSubstr("raport 1 -> 13\n"));
  EXPECT_THAT(appended.out, HasSubstr("raport 12 -> 24\n"));
  EXPECT_THAT(appended.out, HasSubstr("użytkownik 2 -> 4\n"));
  EXPECT_EQ(ServerReports(), 24);
}

TEST_F(VarnelMigrateTest, CopiesIntoThePostgresDatabaseTheConfigurationNames) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  const TPgTarget target = server.CreateDatabase("migrate_tool");
  // The child inherits the environment, so a lookup of the user's configuration folder ends in the
  // temporary folder and not in that of whoever runs the tests.
  SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
  const fs::path config = dir.path() / "shared.ini";
  WriteFileBytes(config, PostgresSettingsIni(target));
  const TToolRun run = Run({"--config", config.string(), Desk().string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("reports: 12\n"));
  TSqlConnection c;
  c.OpenPostgres(target);
  EXPECT_EQ(CountRows(c, "reports"), 12);
  EXPECT_EQ(CountRows(c, "report_details"), 12);
  // The server refuses a second copy as the file did.
  EXPECT_EQ(Run({"--config", config.string(), Desk().string()}).exitCode, 1);
}

TEST_F(VarnelMigrateTest, WrongArgumentsAndImpossibleTargetsExit) {
  // Nothing at all, an unknown option, two folders, and an option without its value. These end
  // with 2 and the usage text; a well-formed command that cannot be carried out ends with 1.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--bogus", "x"}, {"a", "b"}, {"--config"}}) {
    const TToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr("usage: varnel-migrate"));
  }
  // The desk's own configuration names its own file: nothing to copy into.
  const TToolRun itself = Run({Desk().string()});
  EXPECT_EQ(itself.exitCode, 1);
  EXPECT_THAT(itself.err, HasSubstr("names the source database itself"));
  const TToolRun missing = Run({(dir.path() / "nowhere").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_THAT(missing.err, HasSubstr("no database"));
}

}  // namespace
}  // namespace vk::test
