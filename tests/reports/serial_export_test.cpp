/*
 * Exports lists of serial numbers to CSV files in a temporary folder and checks the bytes written,
 * the proposed file name, the returned result and the log line. The fixture opens a real log with
 * debug on and hands the exporters an environment with a fixed clock and a scripted dialog, so
 * file names are predictable. Two exporters are compared with their formats: one writes a header
 * and three fields a line, the other bare numbers. Cancelling, a missing list, an empty list and a
 * path that cannot be written are covered too.
 */
#include "reports/serial_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

using Entry = test::TLogEntry;

// Builds a local time directly, with no time zone conversion, so the digits in a file name are the
// ones given here on any machine.
TLocalDateTime Moment(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  using namespace std::chrono;
  return local_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// Takes its arguments in the order of the CSV columns, which is not the order of the struct's own
// fields.
TCalculatingSerialNo Sn(std::string currency, std::string denom, std::string serial) {
  TCalculatingSerialNo s;
  s.currency = std::move(currency);
  s.denom = std::move(denom);
  s.serialNo = std::move(serial);
  return s;
}

// A folder to export into, a fixed clock, a scripted save dialog and the log (debug included).
class SerialExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = logDir_.path() / "varnel";
    // The marker file has to exist before the log is opened; the tests below count debug lines and
    // need that level on.
    WriteFileBytes(program_.string() + ".DEBUG", "");
    ASSERT_TRUE(OpenLog(program_));
    // Held in an optional so that capturing starts after the log is open and, in TearDown, ends
    // before it is closed.
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    CloseLog();
  }

  // The dialog accepts the proposed name in the export folder, or cancels.
  TSerialExportEnv Env(bool confirm = true) {
    TSerialExportEnv env;
    env.clock = [] { return Moment(2026, 3, 5, 14, 7, 9); };
    env.initialFolder = dir_.path();
    // Keeps each request, so a test can check what was proposed, or that the dialog was never
    // asked.
    env.askFileName = [this, confirm](const TSaveFileRequest& r) -> std::optional<fs::path> {
      requests_.push_back(r);
      if (!confirm) return std::nullopt;
      return r.folder / r.proposedFileName;
    };
    return env;
  }

  std::vector<Entry> Entries(int level) { return log_->Entries(level); }

  // The log has a folder of its own, which lets a test require that the export folder is empty.
  TempDir logDir_;
  TempDir dir_;
  fs::path program_;
  std::optional<test::TLogCapture> log_;
  std::vector<TSaveFileRequest> requests_;
};

TEST(SerialExportTimeStampTest, FourteenDigitsWithLeadingZeros) {
  EXPECT_EQ(SerialExportTimeStamp(Moment(2026, 3, 5, 4, 7, 9)), "20260305040709");
  EXPECT_EQ(SerialExportTimeStamp(Moment(2025, 12, 31, 23, 59, 59)), "20251231235959");
}

TEST_F(SerialExportTest, BanknotesGetHeaderCrLfAndWindows1250) {
  // "ł" (U+0142) is 0xB3 and "Ś" (U+015A) is 0x8C in Windows-1250; a ";" inside a number is
  // written as it stands, giving that line one field more.
  const std::vector<TCalculatingSerialNo> serials = {
      Sn("PLN", "100", "AB1234567"), Sn("PLN", "50", "zł;Ś"), Sn("DINO", "BON", "7")};
  TExportSerialNo exporter(Env());
  ASSERT_TRUE(exporter.SaveToFileSerialNo(&serials));

  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_EQ(requests_[0].filter, "Plik CSV|*.csv");
  EXPECT_EQ(requests_[0].proposedFileName, "raport_numeryseryjne_20260305140709.csv");
  const fs::path file = dir_.path() / "raport_numeryseryjne_20260305140709.csv";
  EXPECT_EQ(ReadFileBytes(file),
            "waluta;nominal;numer_seryjny\r\n"
            "PLN;100;AB1234567\r\n"
            "PLN;50;z\xB3;\x8C\r\n"
            "DINO;BON;7\r\n");

  // The logged count is of lines, not serial numbers: three numbers and the header make 4. The
  // voucher export has no header and logs 2 for two numbers.
  const auto debug = Entries(llDebug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].text,
            "TExportSerialNo.SaveToFileSerialNo - exported 4 serial no to file " + file.string());
}

TEST_F(SerialExportTest, VouchersGetBareNumbersAndReplaceAnOldFile) {
  // KX-60 voucher entries carry only the number.
  TCalculatingSerialNo a, b;
  a.serialNo = "000123";
  b.serialNo = "000124";
  const std::vector<TCalculatingSerialNo> serials = {a, b};
  const fs::path file = dir_.path() / "raport_pluxee_sn_20260305140709.csv";
  // The old content is longer than the new, so a file overwritten without being cut would keep a
  // tail and fail the comparison.
  WriteFileBytes(file, "an older and much longer file that must disappear\r\n");

  TExportSodexoSerialNo exporter(Env());
  ASSERT_TRUE(exporter.SaveToFileSerialNo(&serials));
  EXPECT_EQ(ReadFileBytes(file), "000123\r\n000124\r\n");
  const auto debug = Entries(llDebug);
  ASSERT_EQ(debug.size(), 1u);
  EXPECT_EQ(debug[0].text,
            "TExportSodexoSerialNo.SaveToFileSerialNo - exported 2 serial no to "
            "file " +
                file.string());
}

TEST_F(SerialExportTest, CancelledDialogWritesNothingAndLogsZero) {
  const std::vector<TCalculatingSerialNo> serials = {Sn("PLN", "10", "X1")};
  TExportSerialNo exporter(Env(/*confirm=*/false));
  EXPECT_FALSE(exporter.SaveToFileSerialNo(&serials));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  const auto debug = Entries(llDebug);
  ASSERT_EQ(debug.size(), 1u);
  // With no path chosen, the message carries the bare proposed name without a folder.
  EXPECT_EQ(debug[0].text,
            "TExportSerialNo.SaveToFileSerialNo - exported 0 serial no to file "
            "raport_numeryseryjne_20260305140709.csv");

  // No dialog at all counts as a cancel.
  TExportSerialNo noDialog(TSerialExportEnv{});
  EXPECT_FALSE(noDialog.SaveToFileSerialNo(&serials));
}

TEST_F(SerialExportTest, MissingListAndUnwritablePath) {
  TExportSodexoSerialNo exporter(Env());
  EXPECT_FALSE(exporter.SaveToFileSerialNo(nullptr));
  // The missing list is noticed before the dialog, so the user is not asked for a name in vain.
  EXPECT_TRUE(requests_.empty());
  auto warnings = Entries(llWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].text,
            "TExportSodexoSerialNo.SaveToFileSerialNo - serials parameter not assigned");

  TSerialExportEnv env = Env();
  // Returns a path in a folder that does not exist, so opening the file fails after the dialog was
  // accepted.
  env.askFileName = [this](const TSaveFileRequest&) -> std::optional<fs::path> {
    return dir_.path() / "no-such-folder" / "x.csv";
  };
  const std::vector<TCalculatingSerialNo> serials = {Sn("PLN", "10", "X1")};
  TExportSerialNo broken(env);
  EXPECT_FALSE(broken.SaveToFileSerialNo(&serials));
  const auto errors = Entries(llError);
  ASSERT_EQ(errors.size(), 1u);
  // Only the prefix is checked, leaving the wording of the failure itself open.
  EXPECT_NE(errors[0].text.find("TExportSerialNo.SaveToFileSerialNo - "), std::string::npos);
  // The exporter must not create the missing folder on its own.
  EXPECT_FALSE(fs::exists(dir_.path() / "no-such-folder"));
}

// An empty list is not a missing one: the export succeeds and leaves a file with the header line
// alone.
TEST_F(SerialExportTest, EmptyListStillWritesTheHeader) {
  const std::vector<TCalculatingSerialNo> none;
  TExportSerialNo exporter(Env());
  ASSERT_TRUE(exporter.SaveToFileSerialNo(&none));
  EXPECT_EQ(ReadFileBytes(dir_.path() / "raport_numeryseryjne_20260305140709.csv"),
            "waluta;nominal;numer_seryjny\r\n");
}

}  // namespace
}  // namespace vk
