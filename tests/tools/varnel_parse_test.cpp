// varnel-parse run as a child process: the document it prints and its exit codes.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/device_types.h"
#include "support/temp_dir.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;

struct TRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

class VarnelParseTest : public ::testing::Test {
 protected:
  // args are put on the command line as they stand (already quoted where needed).
  TRun Run(const std::string& args, const std::string& stdinFile = {}) {
    const fs::path out = dir.path() / "out.txt";
    const fs::path err = dir.path() / "err.txt";
    std::string command = Quoted((fs::path(VK_BIN_DIR) / "varnel-parse").string()) + " " + args +
                          " >" + Quoted(out.string()) + " 2>" + Quoted(err.string());
    if (!stdinFile.empty()) command += " <" + Quoted(stdinFile);
    const int status = std::system(command.c_str());
    TRun run;
    if (status != -1 && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = ReadFileBytes(out);
    run.err = ReadFileBytes(err);
    return run;
  }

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
  for (const std::string& args : {"1 " + Quoted(report), "--dino --pluxee 1 " + Quoted(report)}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.exitCode, 0) << args << ": " << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << "one line ending with a line break";
    EXPECT_EQ(DocumentWithoutTime(run.out), expected);
  }
}

TEST_F(VarnelParseTest, ReadsStandardInput) {
  const TRun run = Run("2 -", FixturePath("kx60/voucher_count.txt").string());
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(DocumentWithoutTime(run.out),
            nlohmann::json::parse(ReadFileBytes(FixturePath("kx60/voucher_count.json"))));
}

TEST_F(VarnelParseTest, WrongArgumentsGiveUsage) {
  const std::string report = Quoted(FixturePath("kx30/cash_count.txt").string());
  for (const std::string& args :
       {std::string(), std::string("1"), "x " + report, "1 " + report + " extra",
        "--bogus 1 " + report, "1.5 " + report}) {
    const TRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_NE(run.err.find("usage: varnel-parse"), std::string::npos) << args;
    EXPECT_TRUE(run.out.empty()) << args;
  }
  const TRun missing = Run("1 " + Quoted((dir.path() / "none.txt").string()));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_FALSE(missing.err.empty());
}

TEST_F(VarnelParseTest, TypeWithoutParserIsUnsupported) {
  const std::string report = Quoted(FixturePath("kx30/cash_count.txt").string());
  for (int type = 0; type <= 10; ++type) {
    if (HasDevController(type)) continue;
    const TRun run = Run(std::to_string(type) + " " + report);
    EXPECT_EQ(run.exitCode, 2) << type;
    EXPECT_NE(run.err.find("unsupported device type"), std::string::npos) << type;
  }
}

TEST_F(VarnelParseTest, RefusedReportExitsWithOne) {
  // Only the KX-22 refuses reports (an empty text among them).
  if (!HasDevController(8)) GTEST_SKIP() << "no KX-22 controller in this build";
  const fs::path empty = dir.path() / "empty.txt";
  WriteFileBytes(empty, "");
  const TRun run = Run("8 " + Quoted(empty.string()));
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
    std::ofstream out(big, std::ios::binary);
    const std::string chunk(1024 * 1024, '\n');
    for (int i = 0; i < 50; ++i) out << chunk;
  }
  const std::pair<std::string, std::string> runs[] = {{"1 " + Quoted(big.string()), ""},
                                                      {"2 -", big.string()}};
  for (const auto& [args, input] : runs) {
    const TRun run = Run(args, input);
    EXPECT_EQ(run.exitCode, 1) << args;
    EXPECT_NE(run.err.find("is larger than 1048576 bytes"), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  const fs::path mb = dir.path() / "mb.txt";
  WriteFileBytes(mb, std::string(1024 * 1024, '\n'));
  for (int type = 1; type <= 9; ++type) {
    if (!HasDevController(type)) continue;
    const TRun run = Run(std::to_string(type) + " " + Quoted(mb.string()));
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << type << ": " << run.err;
  }
  const char* sanitized = std::getenv("VK_SANITIZED");
  if (sanitized && std::string(sanitized) == "1") return;  // the figure says nothing there
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB of the largest varnel-parse run";
}

}  // namespace
}  // namespace vk::test
