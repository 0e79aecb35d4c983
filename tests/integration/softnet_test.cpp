/*
 * Runs the controller against a real exchange folder inside a temporary directory and judges it by
 * what is left behind: file names, exact bytes and log entries. Report builds the input, the
 * fixture supplies the empty folder and a log capture, and most tests then set a cashier id and
 * call SaveReport. The capture has to be running before a controller is created, because the
 * constructor removes leftovers and logs that itself. Cashier id and currency together make up the
 * file name, so reports that share both write to the same file.
 */
#include "integration/softnet_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/log_capture.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

#ifdef _WIN32
// The folder ends in its own delimiter.
constexpr const char* kSeparator = "\\";
#else
// FilePath() is expected to add this only when the configured folder does not end in a delimiter
// yet.
constexpr const char* kSeparator = "/";
#endif

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using ::testing::HasSubstr;

using Entry = test::TLogEntry;

// Items keep the order of the pairs, which is also the order in the expected data lines:
// {"100","10"}, {"50","13"} comes out as 100x10;50x13. The voucher amount reaches only an item
// named BON; the others get an empty amount.
TCalculating Report(std::string mode, std::string currency,
                    std::vector<std::pair<std::string, std::string>> denomFit,
                    std::string voucherAmount = "") {
  TCalculating r;
  r.data.mode = std::move(mode);
  r.data.currency = std::move(currency);
  for (auto& [denom, fit] : denomFit) {
    // The unfit count is never exported.
    r.data.items.push_back(test::DenomItem(denom, fit, "3", denom == "BON" ? voucherAmount : ""));
  }
  return r;
}

// Exchange folder and log capture (debug entries included) for each test.
class SoftNetTest : public ::testing::Test {
 protected:
  // The capture starts first, so nothing a test does with a controller can go unrecorded.
  void SetUp() override {
    log_.emplace(true);
    folder_ = dir_.path() / "exchange";
    fs::create_directory(folder_);
  }
  // Ends the capture while the temporary directory still exists, since dir_ is destroyed only with
  // the fixture.
  void TearDown() override { log_.reset(); }

  // The result covers one level and reaches back to SetUp or to the last ClearEntries, so a test
  // that counts entries per case has to clear in between.
  std::vector<Entry> Entries(int level) { return log_->Capture().Entries(level); }

  void ClearEntries() { log_->Capture().Clear(); }

  // Lists one level only and includes subfolders and links as well as files. The set makes the
  // comparison independent of the order in which the directory is read, which is unspecified.
  std::set<std::string> FolderFiles(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }

  TempDir dir_;
  fs::path folder_;
  std::optional<test::TTestLog> log_;
};

// The leading amount is the sum over the items: 100 x 10 + 50 x 13 = 1650.00. For vouchers it is
// the amount without its fraction, 600.50 giving 600.00. In the negative case the sum still takes
// in both items, 20 x -1 + 10 x 4 = 20.00, while the list names only 10x4.
TEST_F(SoftNetTest, WritesTheFileByteForByte) {
  struct Case {
    const char* name;
    TCalculating report;
    const char* file;
    // Compared as raw bytes, so the CRLF line ends and the blank after an amount with no items
    // count too.
    std::string bytes;
  } cases[] = {
      {"two denominations", Report("Nominał", "PLN", {{"100", "10"}, {"50", "13"}}), "NOM005.PLN",
       "CASH\r\n1650.00 100x10;50x13\r\n"},
      {"voucher amount cut to whole units", Report("Sodexo", "PLN", {{"BON", "12"}}, "600.50"),
       "NOM005.PLN", "CASH\r\n600.00 BONx12\r\n"},
      {"no fit notes keeps the blank", Report("Nominał", "PLN", {{"100", "0"}, {"50", "0"}}),
       "NOM005.PLN", "CASH\r\n0.00 \r\n"},
      {"negative count skipped", Report("Nominał", "EUR", {{"20", "-1"}, {"10", "4"}}),
       "NOM005.EUR", "CASH\r\n20.00 10x4\r\n"},
      {"currency upper-cased", Report("Nominał", "pln", {{"200", "1"}}), "NOM005.PLN",
       "CASH\r\n200.00 200x1\r\n"},
      // A model that prints no currency still gets its file, under a name without the dot
      // that Windows would drop.
      {"no currency", Report("MANUAL", "", {{"10", "1"}}), "NOM005", "CASH\r\n10.00 10x1\r\n"},
      {"blank currency", Report("MANUAL", " ", {{"10", "1"}}), "NOM005", "CASH\r\n10.00 10x1\r\n"},
      // Only the voucher line is valued, so any other denomination text passes through, and it
      // lands in the file in the Windows-1250 code page.
      {"Windows-1250 text", Report("Pluxee", "PLUXEE", {{"BON", "2"}, {"żółw", "1"}}, "40.00"),
       "NOM005.PLUXEE", "CASH\r\n40.00 BONx2;\xBF\xF3\xB3wx1\r\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Several cases write NOM005.PLN; without a fresh folder a file from the case before could
    // satisfy the checks of the next one.
    fs::remove_all(folder_);
    fs::create_directory(folder_);
    TSoftNetController controller(folder_.string());
    controller.SetCashierName("005");
    ASSERT_TRUE(controller.SaveReport(c.report));
    // Comparing the whole listing also proves that no temporary file stays beside the report.
    EXPECT_EQ(FolderFiles(folder_), std::set<std::string>{c.file});
    EXPECT_EQ(ReadFileBytes(folder_ / c.file), c.bytes);
  }
}

TEST_F(SoftNetTest, LogsTheDataLineAndThePath) {
  TSoftNetController controller(folder_.string());
  controller.SetCashierName("005");
  ASSERT_TRUE(controller.SaveReport(Report("Nominał", "PLN", {{"100", "10"}, {"50", "13"}})));
  auto debug = Entries(llDebug);
  // The info entry sits in the same capture, so a count of one here also shows that the levels are
  // kept apart.
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].text, "TSoftNetController.SaveReport - data line: 1650.00 100x10;50x13");
  auto info = Entries(llInfo);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].text,
            "TSoftNetController.SaveReport - saved file to " + (folder_ / "NOM005.PLN").string());
}

TEST_F(SoftNetTest, LogsTheNameOfAFileWithoutCurrencyAsWritten) {
  TSoftNetController controller(folder_.string());
  controller.SetCashierName("005");
  ASSERT_TRUE(controller.SaveReport(Report("MANUAL", "", {{"10", "1"}})));
  auto info = Entries(llInfo);
  ASSERT_EQ(info.size(), 1u);
  // The log text and the file on disk are checked against the same path, so the log cannot name a
  // file with a trailing dot while another one is written.
  const fs::path written = folder_ / "NOM005";
  EXPECT_EQ(info[0].text, "TSoftNetController.SaveReport - saved file to " + written.string());
  EXPECT_TRUE(fs::exists(written));
}

TEST_F(SoftNetTest, FolderWithOrWithoutTrailingSeparatorGivesTheSamePath) {
  const std::string plain = folder_.string();
  // Blanks around the folder are dropped before its end is looked at: "  X/ " becomes "X/" and
  // gets no second delimiter, while plain "X" gets kSeparator.
  for (const std::string& configured : {plain, plain + "/", "  " + plain + "/ "}) {
    SCOPED_TRACE(configured);
    TSoftNetController controller(configured);
    // A delimiter the folder already ends in is kept (on Windows "/" is one as well).
    EXPECT_EQ(controller.FilePath(), plain + (configured == plain ? kSeparator : "/"));
  }
  TSoftNetController controller(plain);
  controller.SetCashierName("005");
  ASSERT_TRUE(controller.SaveReport(Report("Nominał", "PLN", {{"10", "1"}})));
  EXPECT_EQ(ReadFileBytes(folder_ / "NOM005.PLN"), "CASH\r\n10.00 10x1\r\n");
}

// A last user id that is not blank wins and is only trimmed, so " 31 " gives 31 without padding.
// Otherwise the number is filled with zeros to three characters: 7 gives 007, 1234 stays as it is,
// and the minus sign counts as a character, so -1 gives 0-1.
TEST_F(SoftNetTest, CashierIdOfANewController) {
  struct Case {
    std::string lastUserId;
    int32_t userId;
    std::string expected;
  } cases[] = {
      {"", 7, "007"},     {"", 12, "012"}, {"", 5, "005"},   {"", 42, "042"},
      {"", 1234, "1234"}, {"", -1, "0-1"}, {"  ", 7, "007"}, {" 31 ", 7, "31"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SoftNetCashierId(c.lastUserId, c.userId), c.expected)
        << "'" << c.lastUserId << "', " << c.userId;
  }

  TSoftNetController controller(folder_.string());
  EXPECT_EQ(controller.CashierName(), "000");
  // A blank id yields 000, not an empty part in the file name.
  controller.SetCashierName("  ");
  EXPECT_EQ(controller.CashierName(), "000");
  controller.SetCashierName(" 12 ");
  EXPECT_EQ(controller.CashierName(), "12");

  // Different ids give different names, so the second report leaves the first one in place.
  for (int32_t user : {7, -1}) {
    controller.SetCashierName(SoftNetCashierId("", user));
    ASSERT_TRUE(controller.SaveReport(Report("Nominał", "PLN", {{"10", "1"}})));
  }
  EXPECT_EQ(FolderFiles(folder_), (std::set<std::string>{"NOM007.PLN", "NOM0-1.PLN"}));
}

TEST_F(SoftNetTest, ALaterReportReplacesTheFileAndLeavesNoTemporaryFile) {
  TSoftNetController controller(folder_.string());
  controller.SetCashierName("005");
  // The old content is longer than the new report, so overwriting without truncating would leave a
  // tail of x behind the 19 new bytes.
  WriteFileBytes(folder_ / "NOM005.PLN", std::string(100, 'x'));
  ASSERT_TRUE(controller.SaveReport(Report("Nominał", "PLN", {{"100", "1"}})));
  // The lower-case currency maps to the same name, so this report replaces the one just saved.
  ASSERT_TRUE(controller.SaveReport(Report("Nominał", "pln", {{"50", "2"}})));
  EXPECT_EQ(FolderFiles(folder_), std::set<std::string>{"NOM005.PLN"});
  EXPECT_EQ(ReadFileBytes(folder_ / "NOM005.PLN"), "CASH\r\n100.00 50x2\r\n");
}

TEST_F(SoftNetTest, LeftoverTemporaryFilesAreRemovedWhenTheControllerIsCreated) {
  // What a write cut short by a kill leaves, beside files that are not ours to remove.
  WriteFileBytes(folder_ / ".vk-NOM005.PLN.4242-0.tmp", "CASH\r\n");
  // An empty leftover is removed like one with content; the name and the kind of entry decide, not
  // the size.
  WriteFileBytes(folder_ / ".vk-NOM007.EUR.17-3.tmp", "");
  WriteFileBytes(folder_ / "NOM005.PLN", "CASH\r\n1.00 \r\n");
  WriteFileBytes(folder_ / "notes.tmp", "x");
  WriteFileBytes(folder_ / ".vk-settings", "x");
  fs::create_directory(folder_ / ".vk-folder.tmp");
  WriteFileBytes(dir_.path() / "elsewhere", "keep");
  // Each of these misses a condition for removal: NOM005.PLN has neither the .vk- prefix nor the
  // .tmp ending, notes.tmp lacks the prefix, .vk-settings lacks the ending, and .vk-folder.tmp is
  // a folder.
  std::set<std::string> kept{"NOM005.PLN", "notes.tmp", ".vk-settings", ".vk-folder.tmp"};
#ifndef _WIN32
  // A link is not a leftover of ours either (Windows gives a program no links without rights).
  fs::create_symlink(dir_.path() / "elsewhere", folder_ / ".vk-link.tmp");
  kept.insert(".vk-link.tmp");
#endif

  TSoftNetController controller(folder_.string());
  EXPECT_EQ(FolderFiles(folder_), kept);
  EXPECT_EQ(ReadFileBytes(dir_.path() / "elsewhere"), "keep");
  auto infos = Entries(llInfo);
  // Both removed files share one entry, hence the two substring checks on the same text.
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_THAT(infos[0].text, ::testing::StartsWith(
                                 "TSoftNetController.Create - removed leftover temporary files: "));
  EXPECT_THAT(infos[0].text, ::testing::HasSubstr(".vk-NOM005.PLN.4242-0.tmp"));
  EXPECT_THAT(infos[0].text, ::testing::HasSubstr(".vk-NOM007.EUR.17-3.tmp"));

  // Without this the entry of the first controller would still be found below.
  ClearEntries();
  TSoftNetController again(folder_.string());
  EXPECT_TRUE(Entries(llInfo).empty()) << "nothing left, nothing logged";
}

// The currency is upper-cased before it is checked, so the message quotes ../../X for ../../x. The
// bytes C2 85 are the control character U+0085 in UTF-8, refused like the line break.
TEST_F(SoftNetTest, FailuresAreLoggedAndWriteNoFile) {
  struct Case {
    const char* name;
    std::string cashier;
    TCalculating report;
    // Only a part of the message; the prefix with the method name is checked separately for each
    // case.
    const char* logged;
  } cases[] = {
      {"empty fit", "005", Report("Nominał", "PLN", {{"100", "10"}, {"50", ""}}),
       "is not a valid integer value"},
      {"fit not a number", "005", Report("Nominał", "PLN", {{"100", "abc"}}),
       "'abc' is not a valid integer value"},
      {"denomination not a number", "005", Report("Nominał", "PLN", {{"BON", "1"}}),
       "in method TCalculatingData.TotalAmmount"},
      {"currency climbing out", "005", Report("Nominał", "../../x", {{"10", "1"}}),
       "the currency '../../X' cannot be part of a file name"},
      {"currency with a slash", "005", Report("Nominał", "a/b", {{"10", "1"}}), "currency"},
      {"currency with a backslash", "005", Report("Nominał", "a\\b", {{"10", "1"}}), "currency"},
      {"currency with a line break", "005", Report("Nominał", "PL\nN", {{"10", "1"}}), "currency"},
      {"currency with a C1 control", "005", Report("Nominał", "PL\xC2\x85N", {{"10", "1"}}),
       "currency"},
      {"currency dots", "005", Report("Nominał", "..", {{"10", "1"}}), "currency"},
      {"cashier climbing out", "../../tmp/x", Report("Nominał", "PLN", {{"10", "1"}}),
       "the cashier id '../../tmp/x' cannot be part of a file name"},
      {"cashier with a backslash", "..\\x", Report("Nominał", "PLN", {{"10", "1"}}), "cashier"},
      {"cashier with a tab", "0\t5", Report("Nominał", "PLN", {{"10", "1"}}), "cashier"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClearEntries();
    TSoftNetController controller(folder_.string());
    controller.SetCashierName(c.cashier);
    EXPECT_FALSE(controller.SaveReport(c.report));
    EXPECT_TRUE(FolderFiles(folder_).empty());
    // Looks one level up as well, where a name that climbed out of the exchange folder could have
    // landed.
    EXPECT_EQ(FolderFiles(dir_.path()), std::set<std::string>{"exchange"});
    auto errors = Entries(llError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0].text, HasSubstr("TSoftNetController.SaveReport - "));
    EXPECT_THAT(errors[0].text, HasSubstr(c.logged));
    // The success message must be absent too, so a failed save never reports a path.
    EXPECT_TRUE(Entries(llInfo).empty());
  }
}

TEST_F(SoftNetTest, MissingReportOrFolderIsLogged) {
  TSoftNetController controller(folder_.string());
  EXPECT_FALSE(controller.SaveReport(nullptr));
  // Creating a controller for a folder that does not exist logs no error; the failure shows only
  // on saving. That is why exactly two errors are expected below, one from each SaveReport.
  TSoftNetController missing((dir_.path() / "no such folder").string());
  EXPECT_FALSE(missing.SaveReport(Report("Nominał", "PLN", {{"10", "1"}})));
  auto errors = Entries(llError);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].text, "TSoftNetController.SaveReport - report object is not assigned");
  EXPECT_THAT(errors[1].text, HasSubstr("no such folder"));
  // The failed save must not create the missing folder either.
  EXPECT_EQ(FolderFiles(dir_.path()), std::set<std::string>{"exchange"});
}

}  // namespace
}  // namespace vk
