// varnel-serials run as a child process on a real data folder: the JSON lines it prints and its
// exit codes.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/calculating.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/tool_run.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Runs varnel-serials from outside and checks its printed lines, exit code and error text. SetUp
// stores one report with two PLN notes in a new database under dir; Run starts the tool, parses
// its standard output line by line as JSON and hands the result to the test. The tests pass the
// data folder as the first argument, so one of them can point the tool at a second folder. Exit
// code 0 stands for a result, 1 for a call that found nothing or could not be carried out, 2 for
// arguments the tool does not accept.
struct TRun {
  int exitCode = -1;
  std::vector<nlohmann::json> lines;
  std::string err;
};

class VarnelSerialsTest : public ::testing::Test {
 protected:
  // The connection, query and store are locals, so they are destroyed before a test body starts
  // the tool on the same file.
  void SetUp() override {
    TSqlConnection conn;
    OpenNewDatabase(conn, dir.path() / kDatabaseFileName);
    TSqlQuery q(conn);
    TReportStore store(q);
    // The fixed time puts the report on 4 May 2026: a search from that day must find it, and one
    // that ends on 3 May must not.
    store.SetClock([] { return std::string("2026-05-04 12:00:00"); });
    TCalculating r;
    r.data.mode = "Mix";
    r.data.items = {{{"1", "0", "100"}, "100"}};
    r.header.machineId = "30-004512";
    // The two numbers share their first two letters but differ after that, so "ab12*" picks the
    // first, "*4321" the second and "AB*" both.
    r.serialNo = {{"AB1234567", "100", "PLN"}, {"AB7654321", "100", "PLN"}};
    store.StoreReport(&r, nullptr, kNoUserId, "test");
  }

  TRun Run(const std::vector<std::string>& args) {
    const TToolRun tool = RunTool("varnel-serials", args, dir.path());
    TRun run;
    run.exitCode = tool.exitCode;
    std::istringstream text(tool.out);
    // The parser throws on a line that is not JSON, an empty one included, so stray text on
    // standard output fails the test here.
    for (std::string line; std::getline(text, line);)
      run.lines.push_back(nlohmann::json::parse(line));
    run.err = tool.err;
    return run;
  }
  std::string Folder() const { return dir.path().string(); }

  TempDir dir;
};

TEST_F(VarnelSerialsTest, SearchPrintsOneLinePerHit) {
  // The lower-case pattern has to find an upper-case number, and the start day equals the report's
  // own day, so the lower bound must be inclusive.
  const TRun found =
      Run({Folder(), "search", "ab12*", "--currency", "PLN", "--from", "2026-05-04"});
  EXPECT_EQ(found.exitCode, 0) << found.err;
  ASSERT_EQ(found.lines.size(), 1u);
  EXPECT_EQ(found.lines[0]["serialNo"], "AB1234567");
  EXPECT_EQ(found.lines[0]["report"], 1);
  EXPECT_EQ(found.lines[0]["device"], "30-004512");
  EXPECT_EQ(found.lines[0]["date"], "2026-05-04 12:00:00");
  EXPECT_EQ(Run({Folder(), "search", "*4321"}).lines.size(), 1u);

  // "AB*" matches both stored numbers, so the empty result can come from the end day alone.
  const TRun none = Run({Folder(), "search", "AB*", "--to", "2026-05-03"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(none.lines.empty());
  EXPECT_THAT(none.err, HasSubstr("nothing found"));
}

TEST_F(VarnelSerialsTest, SearchLeavesTheFileAsItWas) {
  const fs::path file = dir.path() / kDatabaseFileName;
  const std::string before = ReadFileBytes(file);
  // The modification time is compared besides the bytes, because rewriting the same content would
  // leave the bytes equal.
  const auto written = fs::last_write_time(file);
  EXPECT_EQ(Run({Folder(), "search", "AB1234567"}).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(file), before);
  EXPECT_EQ(fs::last_write_time(file), written);
  // SQLite names its rollback journal after the database with this suffix, so a leftover one would
  // betray a write.
  EXPECT_FALSE(fs::exists(dir.path() / (std::string(kDatabaseFileName) + "-journal")));

  // A file the program has not brought up to date yet has nothing to search, and stays so.
  TempDir old;
  {
    // The inner block ends the connection before the file's bytes are taken for the comparison.
    TSqlConnection conn;
    conn.Open(old.path() / kDatabaseFileName, true);
    for (const std::string& sql : TDaoSqlite::newStructure()) conn.Exec(sql);
  }
  const std::string oldBytes = ReadFileBytes(old.path() / kDatabaseFileName);
  const TRun none = Run({old.path().string(), "search", "AB*"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_THAT(none.err, HasSubstr("no serial-number index"));
  EXPECT_EQ(ReadFileBytes(old.path() / kDatabaseFileName), oldBytes);
}

TEST_F(VarnelSerialsTest, ImportThenList) {
  // The file has three lines, but its heading is not counted as a number, hence two added.
  WriteFileBytes(dir.path() / "list.csv", "numer;waluta\nAB1234567;PLN\nCD7654321;EUR\n");
  const TRun imported = Run({Folder(), "import", (dir.path() / "list.csv").string()});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  ASSERT_EQ(imported.lines.size(), 1u);
  EXPECT_EQ(imported.lines[0]["added"], 2);

  // The list holds the two imported numbers and not those of the report stored in SetUp.
  const TRun listed = Run({Folder(), "list"});
  EXPECT_EQ(listed.exitCode, 0);
  ASSERT_EQ(listed.lines.size(), 2u);
  EXPECT_EQ(listed.lines[1]["serialNo"], "CD7654321");
  EXPECT_EQ(listed.lines[1]["currency"], "EUR");

  // One refused line makes the exit code 1 without undoing the line before it: 2 numbers from the
  // first import plus 1 from this one give the 3 below.
  WriteFileBytes(dir.path() / "bad.txt", "EF0000001\nE-F\n");
  const TRun bad = Run({Folder(), "import", (dir.path() / "bad.txt").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, HasSubstr("line 2"));
  EXPECT_EQ(Run({Folder(), "list"}).lines.size(), 3u) << "the good line went in";
}

TEST_F(VarnelSerialsTest, ExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{Folder(), "list"}, 1},  // empty list
      {{Folder(), "import", (dir.path() / "missing.txt").string()}, 1},
      {{(dir.path() / "nowhere").string(), "list"}, 1},
      {{}, 2},
      {{Folder()}, 2},
      {{Folder(), "search"}, 2},
      {{Folder(), "search", "AB*", "--currency"}, 2},
      {{Folder(), "search", "AB*", "--colour", "red"}, 2},
      {{Folder(), "search", "AB*", "--from", "4 May"}, 2},
      {{Folder(), "import"}, 2},
      {{Folder(), "list", "extra"}, 2},
      {{Folder(), "delete"}, 2},
  };
  // No case imports anything, so the list case does find an empty list. Whatever the code, the
  // tool must also say something on standard error.
  for (const Case& c : cases) {
    const TRun run = Run(c.args);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(run.exitCode, c.code) << shown;
    EXPECT_FALSE(run.err.empty()) << shown;
  }
}

}  // namespace
}  // namespace vk::test
