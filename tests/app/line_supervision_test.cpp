// The serial line watched by the reception: a line that dies and comes back on a real
// pseudo-terminal, what the status bar, the port title, the tray and the NOE client are told, the
// reconnection pauses, what stops the retries, and the manual actions without a device.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/reception_fixture.h"

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr int kKx12 = 7;
// What the system says of a line that went and of a port that is not there. On Windows the
// first depends on the port's driver (wine's says 21, "Not ready."), the text of both on the
// language of the system.
#ifdef _WIN32
constexpr const char* kLostLine = "ClearCommError, lastErrorCode = ";
constexpr const char* kNoPort = "InvalidComHandle, lastErrorCode = 2, msg: ";
#else
constexpr const char* kLostLine = "ClearCommError, lastErrorCode = 5";
constexpr const char* kNoPort =
    "InvalidComHandle, lastErrorCode = 2, msg: No such file or directory";
#endif
constexpr const char* kChooseDevice = "Wybierz urządzenie z menu Urządzenie.";

class LineSupervisionTest : public ReceptionTest {
 protected:
  // Background mode before any login on the line, with reconnection pauses of unit, 2 units, …
  // up to ceiling units.
  void StartInBackground(const fs::path& port, std::chrono::milliseconds unit, int ceiling) {
    Start(BackgroundIni(kKx12, port.string(),
                        "[COM]\nreconnectMaxSeconds=" + std::to_string(ceiling) + "\n"));
    OnUi([&] { reception->SetRetryTimeUnit(unit); });
    ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  }
  // The tray's balloons about the line (the spool has its own).
  std::vector<std::string> LineBalloons() {
    std::vector<std::string> out;
    for (const std::string& m : ui.trayMessages)
      if (m.starts_with("Utracono połączenie")) out.push_back(m);
    return out;
  }
  int NoeStatus() {
    return OnUiGet<int>([&] {
      uint8_t status = 0;
      std::string message;
      integrations->hndNoeOnGetStatus("COM", status, message);
      return static_cast<int>(status);
    });
  }
  void Send(VanishingLine& line, const std::string& bytes) {
    ASSERT_TRUE(line.Write(bytes));
    // Read by the worker: bytes still in the kernel die with the line, as on a real cable. The
    // kernel hands written bytes to the reading side a little later, so an empty count has to
    // hold for ten looks before it is believed.
    int emptyLooks = 0;
    ASSERT_TRUE(WaitUntil([&] {
      emptyLooks = line.Waiting() == 0 ? emptyLooks + 1 : 0;
      if (emptyLooks < 10) std::this_thread::sleep_for(10ms);
      return emptyLooks >= 10;
    }));
  }
  // The pause in ms of each logged reconnection try to port, in the order of the log.
  std::vector<std::pair<int, long>> LoggedTries(const std::string& port) {
    std::vector<std::pair<int, long>> tries;
    for (const std::string& text : log.Texts(llDebug)) {
      int attempt = 0;
      long pause = 0;
      const std::string pattern = "TRS232.Execute - try %d to open " + port + " after %ld ms";
      if (std::sscanf(text.c_str(), pattern.c_str(), &attempt, &pause) == 2)
        tries.emplace_back(attempt, pause);
    }
    return tries;
  }
};

// Ten times the line dies and comes back while reports are sent in between: every report sent
// while it was up is stored once and in order, the status bar follows each change, the tray
// says each loss once, the NOE client hears the truth, and the pauses grow to the ceiling.
TEST_F(LineSupervisionTest, LineThatDiesAndReturnsTenTimesLosesNoReport) {
  TTestLog debug(true);
  VanishingLine line(dir.path() / "kx12");
  const std::string port = line.link().string();
  StartInBackground(line.link(), 5ms, 4);
  FastPolling();
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  EXPECT_EQ(NoeStatus(), 0);

  int sent = 0;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int k = 0; k < 3; ++k) Send(line, Kx12Report(sent++));
    ASSERT_TRUE(WaitUntil([&] { return RowCount() == static_cast<size_t>(sent); }));
    // Once, the line dies in the middle of a report: that one is logged and dropped.
    if (round == 4) Send(line, Kx12Report(999).substr(0, 60));

    line.Vanish();
    ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Rozłączono"; }));
    OnUi([&] {
      EXPECT_EQ(ui.statusHint.rfind(kLostLine, 0), 0u) << ui.statusHint;
      EXPECT_EQ(ui.comCaption, "Połącz ponownie z portem COM");  // a command, not a state
      EXPECT_FALSE(ui.comChecked);
      EXPECT_TRUE(ui.comEnabled);
      ASSERT_EQ(LineBalloons().size(), static_cast<size_t>(round + 1))
          << ::testing::PrintToString(ui.trayMessages);
      EXPECT_EQ(LineBalloons().back(), "Utracono połączenie z urządzeniem na porcie " + port +
                                           ". Raporty nie są odbierane.");
    });
    EXPECT_EQ(NoeStatus(), 1);
    // The first time the line stays away until the pauses have reached their ceiling.
    const size_t triesBefore = LoggedTries(port).size();
    ASSERT_TRUE(
        WaitUntil([&] { return LoggedTries(port).size() >= triesBefore + (round ? 1 : 5); }));

    line.Return();
    ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
    OnUi([&] {
      EXPECT_EQ(ui.statusHint, "");
      EXPECT_EQ(ui.comCaption, "Połączono z " + port);
      EXPECT_TRUE(ui.comChecked);
      EXPECT_FALSE(ui.comEnabled);
    });
    EXPECT_EQ(NoeStatus(), 0);
  }
  for (int k = 0; k < 2; ++k) Send(line, Kx12Report(sent++));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == static_cast<size_t>(sent); }));

  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), static_cast<size_t>(sent));
  for (int i = 0; i < sent; ++i) {
    EXPECT_EQ(HeaderTime(rows[i]), TimeText(i)) << "report " << i;
    EXPECT_TRUE(rows[i].noUser);
  }
  std::vector<std::string> expected{"Połączono"};
  for (int round = 0; round < 10; ++round)
    expected.insert(expected.end(), {"Rozłączono", "Połączono"});
  OnUi([&] { EXPECT_EQ(ui.statusHistory, expected); });

  // Sent after a report whose line breaks went on past its end sequence: 2 + 60 characters.
  EXPECT_TRUE(log.Has(llWarning,
                      "TRS232.Execute - incomplete report dropped with the lost line, characters: "
                      "62, first line: Varnel KX-12"));
  // The line breaks a machine sends after its end sequence are no report.
  EXPECT_EQ(log.Texts(llWarning).size(), 1u) << ::testing::PrintToString(log.Texts(llWarning));
  EXPECT_TRUE(log.HasPrefix(
      llError, "TfrrMain.hndOnRsTaskError - port " + port + " is not connected: ClearCommError"));
  // Every try says its pause: 5, 10, 20 ms, then the ceiling of 4 units.
  const auto tries = LoggedTries(port);
  ASSERT_FALSE(tries.empty());
  bool ceilingReached = false;
  for (const auto& [attempt, pause] : tries) {
    EXPECT_EQ(pause, std::min(20L, 5L << (attempt - 1))) << "try " << attempt;
    ceilingReached = ceilingReached || (attempt >= 4 && pause == 20);
  }
  EXPECT_TRUE(ceilingReached);
  EXPECT_TRUE(log.HasPrefix(llInfo, "TRS232.Execute - port " + port + " open again after "));
}

// A line that is not there at the start is shown as lost and read as soon as it appears; the
// connect action tries at once instead of waiting out the pause.
TEST_F(LineSupervisionTest, LineMissingAtTheStartIsShownLostAndConnectTriesAtOnce) {
  // The line's name is known before the line is there (on Windows it is a free COM port).
  VanishingLine line(dir.path() / "kx12");
  line.Vanish();
  StartInBackground(line.link(), std::chrono::hours(1), 10);
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Rozłączono"; }));
  OnUi([&] {
    EXPECT_EQ(ui.statusHint.rfind(kNoPort, 0), 0u) << ui.statusHint;
    EXPECT_TRUE(ui.comEnabled);
    EXPECT_EQ(LineBalloons().size(), 1u);
  });
  EXPECT_EQ(NoeStatus(), 1);
  EXPECT_TRUE(log.HasPrefix(llError, std::string("TRS232.Execute - ") + kNoPort));

  line.Return();
  OnUi([&] { reception->actComConnect(); });
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  FastPolling();
  Send(line, Kx12Report(7));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));
  EXPECT_EQ(HeaderTime(Rows()[0]), "00:00:07");
  OnUi([&] { EXPECT_EQ(LineBalloons().size(), 1u); });
}

// A logout stops the retries; choosing another device ends the old line's supervision and
// starts the new one's.
TEST_F(LineSupervisionTest, LogoutAndAnotherDeviceStopTheRetries) {
  TTestLog debug(true);
  VanishingLine first(dir.path() / "first");
  StartInBackground(first.link(), 2ms, 2);
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  first.Vanish();
  ASSERT_TRUE(WaitUntil([&] { return LoggedTries(first.link().string()).size() >= 2; }));
  OnUi([&] { reception->StopLineRetries(); });
  // The loop has been woken and ends; a try it had begun may still be logged.
  ASSERT_TRUE(WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  std::this_thread::sleep_for(50ms);
  const size_t tries = LoggedTries(first.link().string()).size();
  first.Return();
  std::this_thread::sleep_for(200ms);  // a worker still trying would have found it by now
  EXPECT_EQ(LoggedTries(first.link().string()).size(), tries);
  OnUi([&] { EXPECT_EQ(ui.statusText, "Rozłączono"); });

  // The cashier picks the device again, on another line: the old one is left alone.
  first.Vanish();
  VanishingLine second(dir.path() / "second");
  ui.portChoice = TPortChoice{second.link().string(), true};
  OnUi([&] { reception->actDevice(kKx12); });
  ASSERT_TRUE(WaitOnUi([&] { return ui.statusText == "Połączono"; }));
  FastPolling();
  Send(second, Kx12Report(3));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 1; }));
  EXPECT_EQ(LoggedTries(first.link().string()).size(), tries);
}

// The three manual actions without a chosen device say so instead of doing nothing silently.
TEST_F(LineSupervisionTest, ManualActionsWithoutADeviceAskForOne) {
  Start("[GENERAL]\n");
  const fs::path file = dir.path() / "report.txt";
  WriteFileBytes(file, FixtureBytes("kx12/report.txt"));
  ui.textFile = file;
  OnUi([&] {
    reception->actGetReportFromText();
    reception->actGetReport();
    reception->actComConnect();
    EXPECT_EQ(ui.messages, (std::vector<std::string>(3, kChooseDevice)));
    EXPECT_TRUE(ui.debugWindow.empty());  // the file was not even read
    EXPECT_EQ(ui.acquisitionShown, 0);
  });
  EXPECT_EQ(RowCount(), 0u);
}

}  // namespace
}  // namespace vk
