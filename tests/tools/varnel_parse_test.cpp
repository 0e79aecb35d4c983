// varnel-parse run as a child process: the document it prints and its exit codes.
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/device_types.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;

using TArgs = std::vector<std::string>;

// Gives each test a temporary folder, which takes the tool's redirected output and the input files
// a test makes.
class VarnelParseTest : public ::testing::Test {
 protected:
  TToolRun Run(const TArgs& args, const fs::path& stdinFile = {}) {
    return RunTool("varnel-parse", args, dir.path(), stdinFile);
  }

  // The time is removed because it differs from run to run. Expected documents are compared as
  // they stand, so a fixture must not contain a time member.
  static nlohmann::json DocumentWithoutTime(const std::string& line) {
    nlohmann::json document = nlohmann::json::parse(line);
    document.erase("time");
    return document;
  }

  TempDir dir;
};

TEST_F(VarnelParseTest, PrintsTheDocumentAsOneLine) {
  const std::string report = FixturePath("kx30/cash_count.txt").string();
  const auto expected = nlohmann::json::parse(ReadFileBytes(FixturePath("kx30/cash_count.json")));
  // The two options must leave the document of this report unchanged, so both runs are held
  // against the same fixture.
  for (const TArgs& args : {TArgs{"1", report}, TArgs{"--dino", "--pluxee", "1", report}}) {
    const TToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << args.size() << ": " << run.err;
    ASSERT_FALSE(run.out.empty());
    // find gives the first line feed; when that is also the last byte, there is exactly one and
    // nothing follows it.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line ending with a line break";
    EXPECT_EQ(DocumentWithoutTime(run.out), expected);
  }
}

TEST_F(VarnelParseTest, ReadsStandardInput) {
  // A dash in place of the file name makes the tool read the redirected input.
  const TToolRun run = Run({"2", "-"}, FixturePath("kx60/voucher_count.txt"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(DocumentWithoutTime(run.out),
            nlohmann::json::parse(ReadFileBytes(FixturePath("kx60/voucher_count.json"))));
}

TEST_F(VarnelParseTest, WrongArgumentsGiveUsage) {
  const std::string report = FixturePath("kx30/cash_count.txt").string();
  for (const TArgs& args : {TArgs{}, TArgs{"1"}, TArgs{"x", report}, TArgs{"1", report, "extra"},
                            TArgs{"--bogus", "1", report}, TArgs{"1.5", report}}) {
    const std::string shown = ::testing::PrintToString(args);
    const TToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << shown;
    EXPECT_NE(run.err.find("usage: varnel-parse"), std::string::npos) << shown;
    EXPECT_TRUE(run.out.empty()) << shown;
  }
  // A file that cannot be read also counts as a wrong argument (2), unlike a report the parser
  // refuses (1).
  const TToolRun missing = Run({"1", (dir.path() / "none.txt").string()});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_FALSE(missing.err.empty());
}

TEST_F(VarnelParseTest, TypeWithoutParserIsUnsupported) {
  const std::string report = FixturePath("kx30/cash_count.txt").string();
  for (int type = 0; type <= 10; ++type) {
    // Which types have a controller depends on the build, so the test asks for each and tries only
    // those without one; 0 and 10 probe just outside the range 1 to 9.
    if (HasDevController(type)) continue;
    const TToolRun run = Run({std::to_string(type), report});
    EXPECT_EQ(run.exitCode, 2) << type;
    EXPECT_NE(run.err.find("unsupported device type"), std::string::npos) << type;
  }
}

TEST_F(VarnelParseTest, RefusedReportExitsWithOne) {
  // Only the KX-22 refuses reports (an empty text among them).
  if (!HasDevController(8)) GTEST_SKIP() << "no KX-22 controller in this build";
  const fs::path empty = dir.path() / "empty.txt";
  WriteFileBytes(empty, "");
  const TToolRun run = Run({"8", empty.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_FALSE(run.err.empty());
  EXPECT_TRUE(run.out.empty());
}

// A counting report is a few kilobytes. Fifty megabytes of line feeds are refused at once,
// from a file or from standard input; one megabyte is parsed by every model in memory that
// stays within a small multiple of the text.
TEST_F(VarnelParseTest, LargeInputIsRefusedAndAMegabyteParsesInBoundedMemory) {
  const fs::path big = dir.path() / "big.txt";
  {
    // The inner scope closes the stream, so all 50 MiB are written out before the tool opens the
    // file.
    std::ofstream out(big, std::ios::binary);
    const std::string chunk(1024 * 1024, '\n');
    for (int i = 0; i < 50; ++i) out << chunk;
  }
  // The same file is given once by name and once through standard input, since the size limit has
  // to hold on both ways in.
  const std::pair<TArgs, fs::path> runs[] = {{{"1", big.string()}, {}}, {{"2", "-"}, big}};
  for (const auto& [args, input] : runs) {
    const TToolRun run = Run(args, input);
    EXPECT_EQ(run.exitCode, 1) << args[1];
    EXPECT_NE(run.err.find("is larger than 1048576 bytes"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  const fs::path mb = dir.path() / "mb.txt";
  // Exactly 1048576 bytes, the largest size that is not over the limit, so the text gets as far as
  // the parsers.
  WriteFileBytes(mb, std::string(1024 * 1024, '\n'));
  for (int type = 1; type <= 9; ++type) {
    if (!HasDevController(type)) continue;
    const TToolRun run = Run({std::to_string(type), mb.string()});
    // A model may accept a text of bare line feeds (0) or refuse it (1); another code would mean a
    // crash or a usage error.
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << type << ": " << run.err;
  }
  const char* sanitized = std::getenv("VK_SANITIZED");
  if (sanitized && std::string(sanitized) == "1") return;  // the figure says nothing there
#ifndef _WIN32
  // Windows keeps no peak figure of the children ended; the memory is measured on POSIX.
  rusage usage{};
  // This is the peak of the largest single child waited for so far, not a sum, so the runs with 50
  // MiB count too. With a limit of 40 MiB (Linux reports KiB), reading such an input whole before
  // refusing it would fail here.
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB of the largest varnel-parse run";
#endif
}

}  // namespace
}  // namespace vk::test
