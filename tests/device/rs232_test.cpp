// The serial worker against a real pseudo-terminal: the test writes to the master side as the
// counting machine would, the worker opens the slave device by its path.
#include "device/rs232.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "platform/codepage.h"
#include "platform/serial.h"
#include "support/executor_thread.h"
#include "support/log_capture.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// The KX-30 ending: CR LF six times.
const std::string kEot = "\r\n\r\n\r\n\r\n\r\n\r\n";

// The serial cable; the write fails the test when the line is gone.
class Pty : public test::PseudoTerminal {
 public:
  // A fatal assertion cannot be used in a constructor, so a missing pseudo-terminal is recorded as
  // a plain failure and the test body still runs.
  Pty() {
    if (!ok()) ADD_FAILURE() << "openpty failed";
  }

  // Settings with short time-outs: a report ends after 30 ms of quiet, an idle line gives up
  // after 300 ms.
  std::string Settings(const std::string& extra = "") const {
    // The base string ends without a semicolon, so extra has to bring its own, as in
    // ";ReadIntervalTimeout=200".
    return "Port=" + path() + ";PortIni=9600,8,N,1;ReadIntervalTimeout=10;" +
           "ReadTotalTimeoutConstant=300" + extra;
  }

  // Hides the base method of the same name, whose bool result a test could ignore. errno is read
  // straight after the failed call, before anything else can change it.
  void Write(std::string_view bytes) {
    if (!PseudoTerminal::Write(bytes)) ADD_FAILURE() << "write to the pty failed: " << errno;
  }
};

// Events of one worker, as the handlers saw them.
class Recorder {
 public:
  // The handlers run on the UI thread while the test thread polls the getters, so both sides take
  // the mutex. allOnUi_ only ever goes from true to false: one event on a wrong thread stays
  // visible until the end of the test.
  void Report(const std::string& text, bool onUi) {
    std::lock_guard lock(mutex_);
    reports_.push_back(text);
    allOnUi_ = allOnUi_ && onUi;
  }
  void TaskError(const std::string& text, bool onUi) {
    std::lock_guard lock(mutex_);
    taskErrors_.push_back(text);
    allOnUi_ = allOnUi_ && onUi;
  }
  void State(bool active, bool onUi) {
    std::lock_guard lock(mutex_);
    states_.push_back(active);
    allOnUi_ = allOnUi_ && onUi;
  }
  // This getter and those below return copies made under the lock. Each call is a separate
  // snapshot, so a wait on the size and a later comparison may see different contents if events
  // are still arriving.
  std::vector<std::string> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::vector<std::string> taskErrors() {
    std::lock_guard lock(mutex_);
    return taskErrors_;
  }
  std::vector<bool> states() {
    std::lock_guard lock(mutex_);
    return states_;
  }
  // True as well when nothing was recorded, so it proves something only next to a check that
  // events did arrive.
  bool allOnUi() {
    std::lock_guard lock(mutex_);
    return allOnUi_;
  }
  size_t reportCount() {
    std::lock_guard lock(mutex_);
    return reports_.size();
  }

  // Subscribes to every event of rs; onUi tells whether a handler runs on the UI thread.
  void Attach(TRS232& rs, std::function<bool()> onUi) {
    // The handlers keep a pointer to this recorder, so it must outlive rs. onUi is copied into
    // each of them and evaluated when the event arrives, which is what shows the thread the
    // handler really runs on.
    rs.SetOnTaskNewReport([this, onUi](const std::string& m) { Report(m, onUi()); });
    rs.SetOnRsTaskError([this, onUi](const std::string& m) { TaskError(m, onUi()); });
    rs.SetOnChangeState([this, onUi](bool a) { State(a, onUi()); });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> reports_;
  std::vector<std::string> taskErrors_;
  std::vector<bool> states_;
  bool allOnUi_ = true;
};

// A background worker made and subscribed on the UI thread, as the main window does it.
struct BackgroundWorker {
  BackgroundWorker(test::ScopedUiThread& ui, const std::string& settings,
                   const std::string& eot = kEot, const std::string& reportStart = {})
      : ui(ui) {
    ui.executor().RunAndWait([&] {
      rs = std::make_unique<TRS232>(settings, eot, true, reportStart);
      rs->SetReadMaxCount(10240);
      recorder.Attach(*rs, [&ui] { return ui.executor().IsUiThread(); });
    });
  }
  ~BackgroundWorker() {
    ui.executor().RunAndWait([&] { rs.reset(); });
    // A hand-over the UI thread took over may still sit in its queue; let it drain before the
    // UI thread goes.
    EXPECT_TRUE(test::WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  }
  test::ScopedUiThread& ui;
  Recorder recorder;
  std::unique_ptr<TRS232> rs;
};

// Runs the action and turns its ERSException into text that can be compared. The fixed answer for
// "nothing thrown" differs from an exception with an empty message; exceptions of other types pass
// through and fail the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ERSException& e) {
    return e.what();
  }
  return "(no ERSException)";
}

// ---------------------------------------------------------------------------------------------
// Settings

TEST(Rs232Settings, PortNames) {
  // A value that starts with neither "COM" nor "/" gets the prefix "COM", even "ttyUSB0". COM
  // numbers count from 1 and ttyS numbers from 0, so COM5 becomes /dev/ttyS4; COM0 would need
  // ttyS-1 and has no system path. A path starting with "/" stays as it is in all three forms.
  struct Case {
    const char* settings;
    const char* caption;
    const char* portNum;
    const char* systemPath;
  } cases[] = {
      {"Port=5", "COM5", "\\\\.\\COM5", "/dev/ttyS4"},
      {"", "COM1", "\\\\.\\COM1", "/dev/ttyS0"},
      {"Port=COM12", "COM12", "\\\\.\\COM12", "/dev/ttyS11"},
      {"Port=/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"Port=ttyUSB0", "COMttyUSB0", "\\\\.\\COMttyUSB0", ""},
      {"Port=0", "COM0", "\\\\.\\COM0", ""},
  };
  for (const auto& c : cases) {
    // The port is never opened here: the names come from the settings alone, so the listed devices
    // need not exist.
    TRS232 rs(c.settings, kEot, false);
    EXPECT_EQ(rs.PortCaption(), c.caption) << c.settings;
    EXPECT_EQ(rs.PortNum(), c.portNum) << c.settings;
    EXPECT_EQ(platform::SerialSystemPath(rs.PortNum()), c.systemPath) << c.settings;
    EXPECT_FALSE(rs.Active());
  }
}

TEST(Rs232Settings, PortIniDecoding) {
  using namespace platform;
  // Each field is decoded on its own and an unusable one becomes 0 without spoiling the others:
  // "9601,8,N,1" loses just its speed, "56000,9,X,3" keeps just its speed. Letters count in either
  // case, a trailing comma is harmless, and fields that are absent, as in "2400", are 0 too.
  struct Case {
    const char* portIni;
    uint32_t baud;
    uint8_t dataBits, parity, stopBits;
  } cases[] = {
      {"9600,8,N,1", 9600, 8, kNoParity, kOneStopBit},
      {"19200,7,e,2", 19200, 7, kEvenParity, kTwoStopBits},
      {"9601,8,N,1", 0, 8, kNoParity, kOneStopBit},
      {"115200,5,o,1.5", 115200, 5, kOddParity, kOne5StopBits},
      {"256000,6,M,1,", 256000, 6, kMarkParity, kOneStopBit},
      {"110,8,s,1", 110, 8, kSpaceParity, kOneStopBit},
      {"56000,9,X,3", 56000, 0, 0, 0},
      {"2400", 2400, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TRS232 rs(std::string("PortIni=") + c.portIni, kEot, false);
    const TSerialLineSettings& d = rs.DCB();
    EXPECT_EQ(d.BaudRate, c.baud) << c.portIni;
    EXPECT_EQ(d.ByteSize, c.dataBits) << c.portIni;
    EXPECT_EQ(d.Parity, c.parity) << c.portIni;
    EXPECT_EQ(d.StopBits, c.stopBits) << c.portIni;
    // From here on the values do not depend on PortIni: every case must give the same block, with
    // flow control and parity checking off even when a parity is chosen.
    EXPECT_EQ(d.DCBlength, 28u);
    EXPECT_TRUE(d.fBinary);
    EXPECT_FALSE(d.fParity || d.fOutxCtsFlow || d.fOutxDsrFlow || d.fOutX || d.fInX);
    EXPECT_EQ(d.fDtrControl, kLineControlDisable);
    EXPECT_EQ(d.fRtsControl, kLineControlDisable);
    EXPECT_EQ(d.XonLim, 128);
    EXPECT_EQ(d.XoffLim, 128);
    EXPECT_EQ(d.XonChar, 17);
    EXPECT_EQ(d.XoffChar, 19);
    EXPECT_EQ(d.EvtChar, 27);
  }
}

TEST(Rs232Settings, TimeoutsDefaultsAndBadValues) {
  // The capture has to exist before the workers are made, because the warnings about bad numbers
  // are logged during construction.
  test::TLogCapture log;
  {
    TRS232 rs("", kEot, false);
    const auto& t = rs.Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 2000u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 10u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 2000u);
    EXPECT_EQ(rs.ReadMaxCount(), 10000);
    EXPECT_TRUE(rs.RaiseException());
    EXPECT_FALSE(rs.RunAsTask());
    // A missing PortIni is filled in with this default and shows up in Params. A PortIni that is
    // present but empty is not replaced; the decoding test above gets zeros for it.
    EXPECT_EQ(rs.Params()["PortIni"], "9600,8,N,1");
  }
  {
    // What the device controllers pass.
    TRS232 rs(
        "Port=COM3;PortIni=9600,8,N,1;ReadIntervalTimeout=100;ReadTotalTimeoutConstant=5000;"
        "WriteTotalTimeoutMultiplier=100;WriteTotalTimeoutConstant=2500",
        kEot, false);
    const auto& t = rs.Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, 100u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 5000u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 2500u);
  }
  {
    // A line break separates pairs just as a semicolon does, and the empty pair in ";;" is
    // skipped. "12x" is refused as a whole instead of being read as 12. Each refused value falls
    // back to its own default, and the good value that follows is still taken.
    TRS232 rs(
        "ReadIntervalTimeout=abc;ReadTotalTimeoutConstant=-5;Colour=blue=green\r\n"
        "WriteTotalTimeoutConstant=12x;;ReadTotalTimeoutMultiplier=7",
        kEot, false);
    const auto& t = rs.Timeouts();
    EXPECT_EQ(t.ReadIntervalTimeout, 10u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 2000u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 2000u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 7u);
    // Values are text; the part after the first "=" is the value.
    EXPECT_EQ(rs.Params()["Colour"], "blue=green");
    // Params keeps the text as it was given, even where the number in use is the default of 10.
    EXPECT_EQ(rs.Params()["ReadIntervalTimeout"], "abc");
    EXPECT_TRUE(log.Has(llWarning,
                        "TRS232.Create - value \"abc\" of ReadIntervalTimeout is not a number, "
                        "10 used"));
    EXPECT_TRUE(log.Has(llWarning,
                        "TRS232.Create - value \"-5\" of ReadTotalTimeoutConstant is "
                        "not a number, 2000 used"));
  }
}

// ---------------------------------------------------------------------------------------------
// Opening

TEST(Rs232Open, Failures) {
  Pty pty;
  test::TempDir dir;
  const std::string plainFile = (dir.path() / "plain.txt").string();
  test::WriteFileBytes(plainFile, "x");
  // The cases fail at two different stages. The missing path and the plain file never yield a
  // usable handle (ENOENT 2, ENOTTY 25). The pseudo-terminal is a real device, so there the line
  // settings are refused: speed 9601 and 9 data bits both decode to 0, which gives EINVAL 22.
  struct Case {
    std::string settings;
    std::string error;
  } cases[] = {
      {"Port=/dev/vk-no-such-port",
       "InvalidComHandle, lastErrorCode = 2, msg: No such file or "
       "directory"},
      {"Port=" + plainFile,
       "InvalidComHandle, lastErrorCode = 25, msg: Inappropriate ioctl for "
       "device"},
      {"Port=" + pty.path() + ";PortIni=9601,8,N,1",
       "SetComstate error, lastErrorCode = 22, msg: Invalid argument"},
      {"Port=" + pty.path() + ";PortIni=9600,9,N,1",
       "SetComstate error, lastErrorCode = 22, msg: Invalid argument"},
  };
  for (const auto& c : cases) {
    TRS232 rs(c.settings, kEot, false);
    std::vector<bool> states;
    rs.SetOnChangeState([&](bool a) { states.push_back(a); });
    EXPECT_EQ(ErrorOf([&] { rs.SetActive(true); }), c.error) << c.settings;
    EXPECT_FALSE(rs.Active());
    EXPECT_TRUE(states.empty()) << "no state change when opening raised";

    // The same worker now fails a second time, without raising. Errors must hold exactly one
    // message, so the text of the first attempt may not be left in front of the new one.
    rs.SetRaiseException(false);
    EXPECT_FALSE(rs.Open());
    EXPECT_EQ(rs.Errors(), c.error);
  }
}

TEST(Rs232Open, ExclusiveAndReopenable) {
  Pty pty;
  TRS232 first(pty.Settings(), kEot, false);
  ASSERT_TRUE(first.Open());
  {
    // The port is exclusive even within one process: a second open of the same path ends in EBUSY
    // (16) while the first worker holds it.
    TRS232 second(pty.Settings(), kEot, false);
    EXPECT_EQ(ErrorOf([&] { second.Open(); }),
              "InvalidComHandle, lastErrorCode = 16, msg: Device or resource busy");
  }
  // Opening again while open keeps the handle.
  EXPECT_TRUE(first.Open());
  EXPECT_TRUE(first.Active());
  // The third worker opens the same device, so the first has to let go of it here.
  first.Close();
  EXPECT_FALSE(first.Active());

  TRS232 third(pty.Settings(), kEot, false);
  std::vector<bool> states;
  third.SetOnChangeState([&](bool a) { states.push_back(a); });
  third.SetActive(true);
  third.SetActive(false);
  // Compared without waiting: a worker that does not run in the background reports its state
  // changes before SetActive returns.
  EXPECT_EQ(states, (std::vector<bool>{true, false}));
  // A speed without a termios constant is set up as well.
  TRS232 freeSpeed("Port=" + pty.path() + ";PortIni=14400,8,N,1", kEot, false);
  EXPECT_TRUE(freeSpeed.Open());
}

TEST(Rs232Open, StaleErrorDoesNotFailALaterOpen) {
  Pty pty;
  // Held by pointer so that the test can release the port in the middle, while the second worker
  // lives on with its error.
  auto first = std::make_unique<TRS232>(pty.Settings(), kEot, false);
  ASSERT_TRUE(first->Open());
  TRS232 second(pty.Settings(), kEot, false);
  second.SetRaiseException(false);
  EXPECT_FALSE(second.Open());
  EXPECT_TRUE(second.HasErrors());
  first.reset();
  // With raising switched on, an old error mistaken for a new one would come out as an exception
  // from the next Open, although the port is free by then.
  second.SetRaiseException(true);
  EXPECT_TRUE(second.Open());
  EXPECT_TRUE(second.Active());
}

// ---------------------------------------------------------------------------------------------
// Manual reading

TEST(Rs232Manual, ReadsOneReport) {
  Pty pty;
  TRS232 rs(pty.Settings(), kEot, false);
  rs.SetReadMaxCount(10240);
  // The literal is split after \xB3 because a hex escape takes in every hex digit that follows,
  // and the "a" of "ata" is one.
  const std::string report =
      "Wp\xB3"
      "ata\r\nSUMA 100\r\n" +
      kEot;
  // The port has not been opened yet: ReadBuffer opens it itself, and the bytes already waiting on
  // the line must survive that.
  pty.Write(report);
  EXPECT_EQ(rs.ReadBuffer(kEot), report);  // raw bytes, not decoded
  EXPECT_TRUE(rs.Active());
  EXPECT_FALSE(rs.HasErrors());
}

TEST(Rs232Manual, ReportWrittenInPieces) {
  Pty pty;
  // Gaps between the pieces stay far below the 200 ms the line must be quiet.
  TRS232 rs(pty.Settings(";ReadIntervalTimeout=200"), kEot, false);
  ASSERT_TRUE(rs.Open());
  const std::string report = "KX-30\r\nDENOM 100 x 5\r\nTOTAL 500\r\n" + kEot;
  // The 45 bytes go out as six pieces of 7 and one of 3. The ending starts at byte 33, so it is
  // spread over the last three pieces and has to be recognised across reads.
  std::thread writer([&] {
    for (size_t i = 0; i < report.size(); i += 7) {
      pty.Write(report.substr(i, 7));
      std::this_thread::sleep_for(2ms);
    }
  });
  std::string got;
  std::string error;
  // The exception is held back until the writer has been joined: destroying a std::thread that is
  // still joinable ends the whole program.
  try {
    got = rs.ReadBuffer(kEot);
  } catch (const ERSException& e) {
    error = e.what();
  }
  writer.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(got, report);
}

TEST(Rs232Manual, Endings) {
  Pty pty;
  // The ending counts only as the last bytes before the line goes quiet; an "x" after it makes the
  // report incomplete. The two errors tell a line that sent something from one that sent nothing.
  // After an error got stays empty, since ReadBuffer never returned.
  struct Case {
    const char* name;
    std::string written;
    std::string eot;
    std::string result;
    std::string error;
  } cases[] = {
      {"no EOT at the end", "SUMA 100\r\n", kEot, "", "ReadCharTimeoutError, EOT not reached"},
      {"EOT not last", "SUMA\r\n" + kEot + "x", kEot, "", "ReadCharTimeoutError, EOT not reached"},
      {"empty EOT takes anything", "SUMA 100", "", "SUMA 100", ""},
      {"silent line", "", kEot, "", "ReadTimeoutError"},
  };
  for (const auto& c : cases) {
    TRS232 rs(pty.Settings(), kEot, false);
    pty.Write(c.written);
    std::string got;
    const auto started = std::chrono::steady_clock::now();
    const std::string error = ErrorOf([&] { got = rs.ReadBuffer(c.eot); });
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(error, c.error.empty() ? "(no ERSException)" : c.error) << c.name;
    EXPECT_EQ(got, c.result) << c.name;
    if (c.written.empty()) {
      // The total time-out is 300 ms; the bound of 250 ms leaves room for timer inaccuracy.
      EXPECT_GE(waited, 250ms) << "gives up only after the total time-out";
    }
    // A failed read takes its bytes off the line too. The cases share one pseudo-terminal, so
    // leftovers would become the start of the next case's text.
    EXPECT_EQ(pty.Waiting(), 0) << c.name;
  }
}

TEST(Rs232Manual, ZeroReadMaxCountReturnsAtOnce) {
  Pty pty;
  TRS232 rs(pty.Settings(), kEot, false);
  rs.SetReadMaxCount(0);
  pty.Write("abc");
  // The bytes must have reached the slave side before the read; otherwise an empty result could
  // simply mean that nothing had arrived yet.
  ASSERT_TRUE(test::WaitUntil([&] { return pty.Waiting() == 3; }));
  EXPECT_EQ(rs.ReadBuffer(kEot), "");
  EXPECT_TRUE(rs.Active());
  // A limit of 0 opens the port but takes nothing: the three bytes are still there for a later
  // read.
  EXPECT_EQ(pty.Waiting(), 3);
}

TEST(Rs232Manual, VanishedDevice) {
  Pty pty;
  TRS232 rs(pty.Settings(), kEot, false);
  ASSERT_TRUE(rs.Open());
  // The port is open when the device goes, so the failure shows up in the read, as EIO (5), and
  // not as an error of opening.
  pty.Unplug();
  EXPECT_EQ(ErrorOf([&] { rs.ReadBuffer(kEot); }),
            "ClearCommError, lastErrorCode = 5, msg: Input/output error");
}

// ---------------------------------------------------------------------------------------------
// Background reading

TEST(Rs232Background, ReportsAreCutAtTheEot) {
  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  EXPECT_EQ(w.recorder.states(), (std::vector<bool>{true}));

  // Two reports in one write, then text after an EOT that begins the third report.
  pty.Write("first\r\nline" + kEot + "second" + kEot + "thi");
  // The "thi" is already sent at this point. It has to stay in the worker's buffer and must
  // neither be handed over with the second report nor be lost.
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 2; }));
  // The third report arrives over many writes (and over several polls).
  const std::string rest =
      "rd Wp\xB3"
      "ata \xA3\xF3"
      "d\x9F" +
      kEot;
  for (char ch : rest) {
    pty.Write(std::string(1, ch));
    if (ch == '\r') {
      // Waiting after each CR until the worker has taken it makes the LF arrive in a later read,
      // so the ending is cut in the middle of its pairs as well as between them.
      ASSERT_TRUE(test::WaitUntil([&] { return pty.Waiting() == 0; }));
    }
  }
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 3; }));
  // Background reports reach the handler decoded from code page 1250 to UTF-8 (\xB3 is ł, \x9F is
  // ź), while ReadBuffer returns the raw bytes.
  EXPECT_EQ(w.recorder.reports(), (std::vector<std::string>{"first\r\nline" + kEot, "second" + kEot,
                                                            "third Wpłata Łódź" + kEot}));
  EXPECT_TRUE(w.recorder.allOnUi());
  EXPECT_TRUE(w.rs->Active());
  EXPECT_TRUE(w.recorder.taskErrors().empty());
}

// A line that sends more than a report can hold without an end of transmission: the buffer is
// dropped with a log line instead of growing, and the report after the next EOT arrives whole.
TEST(Rs232Background, AnOversizedTextIsDroppedUpToTheNextEot) {
  test::TLogCapture log;
  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ui.executor().RunAndWait([&] { w.rs->SetPollInterval(1ms); });
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  const std::string noise(64 * 1024, '\n');
  for (size_t sent = 0; sent <= kMaxReportTextBytes + noise.size(); sent += noise.size())
    pty.Write(noise);
  pty.Write("end of the noise" + kEot + "next report" + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 1; }, 60s));
  ui.executor().RunAndWait([] {});
  EXPECT_EQ(w.recorder.reports(), std::vector<std::string>{"next report" + kEot});
  EXPECT_TRUE(log.HasPrefix(llWarning,
                            "TRS232.Execute - receive buffer over 1048576 bytes without end of "
                            "transmission: dropped up to the next end of transmission"));
  EXPECT_TRUE(w.rs->Active());
}

// The bound of a report is counted in bytes as they come over the line: a report of 600 KB of
// Polish letters (two bytes each once decoded) arrives whole, and a dropped buffer is logged with
// its size on the line and its first line.
TEST(Rs232Background, ReportSizesAreCountedInBytesReceived) {
  test::TLogCapture log;
  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ui.executor().RunAndWait([&] { w.rs->SetPollInterval(1ms); });
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  const std::string letters(600 * 1024, '\xB9');  // "ą" in the machines' code page
  pty.Write(letters + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 1; }, 60s));
  const std::string noise = "SZUM\r\n" + std::string(64 * 1024, '\n');
  for (size_t sent = 0; sent <= kMaxReportTextBytes + noise.size(); sent += noise.size())
    pty.Write(noise);
  pty.Write(kEot + "next report" + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 2; }, 60s));
  ui.executor().RunAndWait([] {});
  std::string ogonki;
  for (size_t i = 0; i < letters.size(); ++i) ogonki += "ą";
  EXPECT_EQ(w.recorder.reports()[0], ogonki + kEot);
  EXPECT_EQ(w.recorder.reports()[1], "next report" + kEot);
  EXPECT_TRUE(log.HasPrefix(llWarning,
                            "TRS232.Execute - receive buffer over 1048576 bytes without end of "
                            "transmission: dropped up to the next end of transmission, first "
                            "line: SZUM"));
  bool counted = false;
  for (const std::string& warning : log.Warnings())
    counted = counted ||
              (warning.find(" bytes received without end of transmission") != std::string::npos &&
               warning.find("first line: SZUM;") != std::string::npos);
  EXPECT_TRUE(counted);
}

TEST(Rs232, ReportStartIsTheLineThatNamesTheModel) {
  const struct {
    const char* text;
    size_t from, expected;
  } cases[] = {
      {"      VARNEL KX-30  V1.00\r\nData", 0, 0},
      {"[LF][CR]\r\n      VARNEL KX-30  V1.00\r\n", 0, 10},
      {"szum\n[0]   varnel kx-31\n", 0, 5},  // letter case aside, both numbers
      {"VARNEL KX-30\r\nraport\r\n   VARNEL KX-30\r\n", 14, 22},
      {"VARNEL KX-30\r\nraport\r\n", 14, std::string::npos},
      {"no report here", 0, std::string::npos},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindReportStart(c.text, "VARNEL KX-3", c.from), c.expected);
  }
  // Noise long before the name on its own line is no part of the report.
  const std::string noisy = "x\n" + std::string(100, 'z') + "VARNEL KX-30";
  EXPECT_EQ(FindReportStart(noisy, "VARNEL KX-3"), 102u);
  EXPECT_EQ(FindReportStart("VARNEL KX-30", ""), std::string::npos);
}

// sent #1, megabytes of noise without an end, #2 to #4: the noise is dropped, reading picks up
// at the start of #2 (its name's line), and nothing else is lost.
TEST(Rs232Background, AfterADroppedTextReadingPicksUpAtTheNextReportStart) {
  test::TLogCapture log;
  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings(), kEot, "VARNEL KX-3");
  ui.executor().RunAndWait([&] { w.rs->SetPollInterval(1ms); });
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  const auto report = [](int n) {
    return "[LF][CR]\r\n      VARNEL KX-30  V1.00\r\nraport " + std::to_string(n) + kEot;
  };
  pty.Write(report(1));
  std::string noise;
  while (noise.size() < 64 * 1024) noise += "SZUM 0123456789 !@#$%^&*()\r\n";
  for (size_t sent = 0; sent < 5 * 1024 * 1024; sent += noise.size()) pty.Write(noise);
  pty.Write(report(2) + report(3) + report(4));
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 4; }, 60s));
  ui.executor().RunAndWait([] {});
  EXPECT_EQ(w.recorder.reports(),
            (std::vector<std::string>{report(1), report(2).substr(10), report(3), report(4)}));
  EXPECT_TRUE(log.HasPrefix(llWarning,
                            "TRS232.Execute - receive buffer over 1048576 bytes without end of "
                            "transmission: dropped up to the next report start, first line: SZUM "
                            "0123456789"));
  bool resynchronised = false;
  for (const std::string& warning : log.Warnings())
    resynchronised =
        resynchronised ||
        (warning.find("first line: SZUM 0123456789 !@#$%^&*(); receiving reports again at a "
                      "report start: VARNEL KX-30  V1.00") != std::string::npos);
  EXPECT_TRUE(resynchronised);
}

// Two reports in one text (the first one's end was lost) are handed on as they came, with a
// warning naming the text's size and first line.
TEST(Rs232Background, GluedReportsAreLogged) {
  test::TLogCapture log;
  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings(), kEot, "VARNEL KX-3");
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  const std::string glued =
      "   VARNEL KX-30  V1.00\r\nraport 1\r\n   VARNEL KX-31  V1.00\r\nraport 2" + kEot;
  pty.Write(glued);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 1; }));
  ui.executor().RunAndWait([] {});
  EXPECT_TRUE(log.Has(llWarning,
                      "TRS232.Execute - two reports in one text, an end of transmission between "
                      "them was lost: " +
                          std::to_string(glued.size()) +
                          " bytes, first line: VARNEL KX-30  V1.00; the second begins: VARNEL "
                          "KX-31  V1.00"));
  // One report alone is no such text.
  pty.Write("   VARNEL KX-30  V1.00\r\nraport 3" + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 2; }));
  ui.executor().RunAndWait([] {});
  EXPECT_EQ(log.Warnings().size(), 1u);
}

TEST(Rs232Background, VanishedDeviceEndsTheLoop) {
  test::ScopedUiThread ui;
  test::TLogCapture log;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  pty.Write("half a rep");
  pty.Unplug();
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.taskErrors().size() == 1; }));
  // The handler gets a general message for the user; the exact cause is found in Errors and in the
  // log.
  EXPECT_EQ(w.recorder.taskErrors()[0], "Błąd monitorowania portu RS232");
  EXPECT_EQ(w.rs->Errors().rfind("ClearCommError, lastErrorCode = 5", 0), 0u) << w.rs->Errors();
  EXPECT_TRUE(log.HasPrefix(llError, "TRS232.Execute - ClearCommError"));
  // The text that had arrived before the loss has no ending, so it is not passed on as a report.
  EXPECT_EQ(w.recorder.reportCount(), 0u);
  EXPECT_TRUE(w.recorder.allOnUi());
}

// A port that cannot be opened is a lost line like any other; without reconnection the loop
// then ends, and "connect" starts it again.
TEST(Rs232Background, OpenFailureIsReportedAndConnectStartsTheLoopAgain) {
  test::ScopedUiThread ui;
  test::TLogCapture log;
  test::TempDir dir;
  // Nothing exists at this path yet, so the worker's first attempt to open fails. The line created
  // further down puts a device there.
  const std::string link = (dir.path() / "ttyKX").string();
  BackgroundWorker w(ui, "Port=" + link);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.taskErrors().size() == 1; }));
  EXPECT_TRUE(log.Has(llError,
                      "TRS232.Execute - InvalidComHandle, lastErrorCode = 2, msg: No such "
                      "file or directory"));
  EXPECT_EQ(w.rs->LineError(),
            "InvalidComHandle, lastErrorCode = 2, msg: No such file or directory");
  EXPECT_TRUE(w.recorder.states().empty());
  EXPECT_FALSE(w.rs->Active());

  test::VanishingLine line(link);
  // The loop has ended by now, so the port's return alone would change nothing; this call starts
  // it again.
  ui.executor().RunAndWait([&] { w.rs->ReconnectNow(); });
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  EXPECT_TRUE(w.rs->Active());
  // A successful open clears the line error, while the task error recorded earlier stays the only
  // one.
  EXPECT_EQ(w.rs->LineError(), "");
  ASSERT_TRUE(line.Write("one" + kEot));
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 1; }));
  EXPECT_EQ(w.recorder.taskErrors().size(), 1u);
  EXPECT_TRUE(w.recorder.allOnUi());
}

TEST(Rs232Background, ReconnectPausesDoubleUpToTheCeiling) {
  using std::chrono::milliseconds;
  // The pause is the first one doubled for each further attempt and capped: attempt 4 gives 1000 *
  // 8 = 8000, attempt 5 would give 16000 and gets 10000. Attempt 40 checks that a long outage
  // stays at the ceiling.
  const milliseconds first(1000), ceiling(10000);
  const std::vector<std::pair<int, long>> cases = {{1, 1000},  {2, 2000},  {3, 4000},  {4, 8000},
                                                   {5, 10000}, {6, 10000}, {40, 10000}};
  for (const auto& [attempt, pause] : cases)
    EXPECT_EQ(ReconnectPause(attempt, first, ceiling).count(), pause) << attempt;
  EXPECT_EQ(ReconnectPause(3, milliseconds(0), ceiling).count(), 0);     // no reconnection
  EXPECT_EQ(ReconnectPause(3, first, milliseconds(500)).count(), 1000);  // never below the first
}

// The line dies with a report and a half read; the whole one was handed over, the half is
// logged and dropped. While the line is gone the worker tries again with growing pauses, and
// once the link is back it reads on without anybody's help.
TEST(Rs232Background, LostLineIsReopenedWithGrowingPauses) {
  test::ScopedUiThread ui;
  test::TLogCapture log;
  test::TempDir dir;
  test::TTestLog debug(true);
  test::VanishingLine line(dir.path() / "ttyKX");
  const std::string port = line.link().string();
  BackgroundWorker w(ui, "Port=" + port);
  ui.executor().RunAndWait([&] {
    w.rs->SetPollInterval(1ms);
    // This switches reconnection on; in the tests that set no pauses the loop ends with the first
    // loss. The values are tiny so that the ceiling is reached within a few tries.
    w.rs->SetReconnectPauses(2ms, 16ms);
  });
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
  ASSERT_TRUE(line.Write("one" + kEot + "two\r\nhalf"));
  // The kernel hands written bytes to the reading side a little later: an empty count has to
  // hold for ten looks before it is believed.
  int emptyLooks = 0;
  ASSERT_TRUE(test::WaitUntil([&] {
    // Any look that finds bytes starts the count again. If the line vanished before the worker had
    // read "two\r\nhalf", the dropped text would be shorter than the 9 characters (3 + 2 + 4)
    // expected in the log below.
    emptyLooks = line.Waiting() == 0 ? emptyLooks + 1 : 0;
    if (emptyLooks < 10) std::this_thread::sleep_for(10ms);
    return emptyLooks >= 10 && w.recorder.reportCount() == 1;
  }));

  line.Vanish();
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.taskErrors().size() == 1; }));
  EXPECT_FALSE(w.rs->Active());
  EXPECT_EQ(w.rs->LineError().rfind("ClearCommError, lastErrorCode = 5", 0), 0u)
      << w.rs->LineError();
  EXPECT_TRUE(log.HasPrefix(llError, "TRS232.Execute - ClearCommError"));
  EXPECT_TRUE(log.Has(llWarning,
                      "TRS232.Execute - incomplete report dropped with the lost line, "
                      "characters: 9, first line: two"));
  const std::string tryPrefix = "TRS232.Execute - try ";
  // Seven tries use the pauses 2, 4, 8 and then 16 ms four times, so both the growth and the
  // ceiling are covered before the line comes back.
  ASSERT_TRUE(test::WaitUntil([&] { return log.WithPrefix(llDebug, tryPrefix).size() >= 7; }));
  EXPECT_TRUE(log.Has(llError, "TRS232.Execute - port " + port +
                                   " cannot be opened again: InvalidComHandle, lastErrorCode = 2, "
                                   "msg: No such file or directory"));

  line.Return();
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 2; }));
  ASSERT_TRUE(line.Write("three" + kEot));
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 2; }));
  EXPECT_EQ(w.recorder.reports(), (std::vector<std::string>{"one" + kEot, "three" + kEot}));
  // Two openings with no false between them: a lost line is reported as a task error and not as a
  // state change, although Active turns false.
  EXPECT_EQ(w.recorder.states(), (std::vector<bool>{true, true}));
  EXPECT_EQ(w.recorder.taskErrors().size(), 1u);  // one loss, however many tries
  EXPECT_TRUE(w.recorder.allOnUi());

  // Every try is logged with its pause: 2, 4, 8 ms, then the ceiling of 16 ms.
  const std::vector<std::string> tries = log.WithPrefix(llDebug, tryPrefix);
  for (size_t i = 0; i < tries.size(); ++i) {
    // The index starts at 0 and the logged try at 1: i = 0 gives 2 ms, i = 2 gives 8 ms, i = 3
    // gives 16 ms, and from i = 4 on the minimum holds it at 16.
    const long pause = std::min(16L, 2L << i);
    EXPECT_EQ(tries[i], tryPrefix + std::to_string(i + 1) + " to open " + port + " after " +
                            std::to_string(pause) + " ms");
  }
  // The list was read after the port had opened again, so no more tries can be added and its size
  // must equal the number in this line.
  EXPECT_TRUE(log.Has(llInfo, "TRS232.Execute - port " + port + " open again after " +
                                  std::to_string(tries.size()) + " tries"));
}

TEST(Rs232Background, FailingHandlerDoesNotStopTheLoop) {
  test::ScopedUiThread ui;
  test::TLogCapture log;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ui.executor().RunAndWait([&] {
    // Replaces the handler set by Attach before anything is written. It records the report first
    // and throws afterwards, so the refused report is counted too.
    w.rs->SetOnTaskNewReport([&](const std::string& m) {
      w.recorder.Report(m, true);
      if (m.rfind("bad", 0) == 0) throw std::runtime_error("handler refused");
    });
  });
  pty.Write("bad" + kEot + "good" + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() == 2; }));
  EXPECT_TRUE(log.Has(llError, "TRS232.Execute - handler refused"));
  // An exception from a handler is logged but is no fault of the line, so no task error is raised
  // and the next report is still delivered.
  EXPECT_TRUE(w.recorder.taskErrors().empty());
}

// Destroying or deactivating the worker on the UI thread while the worker waits for that very
// thread: its pending hand-overs run there, then it ends.
TEST(Rs232Background, StopOnTheUiThreadWhileAReportIsHandedOver) {
  for (bool destroy : {false, true}) {
    test::ScopedUiThread ui;
    Pty pty;
    BackgroundWorker w(ui, pty.Settings());
    ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.states().size() == 1; }));
    // The helper of that first hand-over is gone too.
    ASSERT_TRUE(test::WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
    // The wait above for zero hand-overs matters here: one left from the state event would satisfy
    // the check inside this task before any report was read.
    ui.executor().RunAndWait([&] {
      pty.Write("one" + kEot + "two" + kEot + "three" + kEot);
      // The worker reads and waits for this (busy) thread to take the first report.
      ASSERT_TRUE(test::WaitUntil([] { return TRS232::OutstandingHandOvers() > 0; }));
      // The UI thread is still inside this task and cannot serve its queue, so the stop itself has
      // to run the pending hand-overs; merely waiting for the worker would block both threads for
      // good.
      if (destroy) {
        w.rs.reset();
      } else {
        w.rs->SetActive(false);
      }
    });
    // All three reports arrive, although the worker was still waiting with the first when the stop
    // began.
    EXPECT_EQ(w.recorder.reports(),
              (std::vector<std::string>{"one" + kEot, "two" + kEot, "three" + kEot}));
    // Ending the loop on request also gives one task error, the same as a deliberate stop from
    // another thread does below.
    EXPECT_EQ(w.recorder.taskErrors(), (std::vector<std::string>{kRsTaskErrorMessage}));
    // Deactivation reports the state false; destruction reports no further state.
    const std::vector<bool> states =
        destroy ? std::vector<bool>{true} : std::vector<bool>{true, false};
    EXPECT_EQ(w.recorder.states(), states);
    EXPECT_TRUE(w.recorder.allOnUi());
    if (!destroy) {
      EXPECT_FALSE(w.rs->Active());
    }
    // The helpers left behind finish once the UI thread runs its queue again.
    ASSERT_TRUE(test::WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  }
}

TEST(Rs232Background, DestroyedFromAnotherThread) {
  test::ScopedUiThread ui;
  Pty pty;
  // BackgroundWorker is not used here because its destructor would destroy the worker on the UI
  // thread. The recorder is declared before rs so that the handlers never outlive it.
  Recorder recorder;
  std::unique_ptr<TRS232> rs;
  ui.executor().RunAndWait([&] {
    rs = std::make_unique<TRS232>(pty.Settings(), kEot, true);
    recorder.Attach(*rs, [&ui] { return ui.executor().IsUiThread(); });
  });
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.states().size() == 1; }));
  pty.Write("one" + kEot);
  ASSERT_TRUE(test::WaitUntil([&] { return recorder.reportCount() == 1; }));
  rs.reset();
  // Checked without waiting: the task error has been delivered on the UI thread by the time the
  // destructor returns on this one.
  EXPECT_EQ(recorder.taskErrors(), (std::vector<std::string>{kRsTaskErrorMessage}));
  EXPECT_TRUE(recorder.allOnUi());
}

// Many reports of varied length, written as fast as the line takes them and cut at random
// places: each arrives once, whole and in order.
TEST(Rs232Background, Stress) {
  // Only the presence of the variable counts, not its value; it halves the number of reports.
  const bool sanitized = std::getenv("VK_SANITIZED") != nullptr;
  const int count = sanitized ? 1000 : 2000;
  // The fixed seed gives the same reports and the same cuts on each run, so a failure can be
  // repeated.
  std::mt19937 random(20240305);
  // The second half holds Polish letters as code page 1250 bytes. CR and LF are left out, so an
  // ending can appear only where the test puts one.
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz0123456789.,:-=*/"
      "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";
  std::vector<std::string> expected;
  std::string stream;
  for (int i = 0; i < count; ++i) {
    std::string body = "#" + std::to_string(i) + " ";
    const int length = std::uniform_int_distribution<int>(0, 160)(random);
    for (int k = 0; k < length; ++k) {
      // Line breaks inside, but never at the end, where one would join the EOT.
      if (k % 37 == 36 && k + 1 < length) {
        // Happens at k = 36, 73, 110 and 147. A body ending in CR LF would put seven pairs in a
        // row: the worker would cut after the sixth and the last pair would open the next report.
        body += "\r\n";
      } else {
        body += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.size() - 1)(random)];
      }
    }
    // The line carries the raw bytes, while the expected text is decoded, as the handler receives
    // it.
    stream += body + kEot;
    expected.push_back(platform::DecodeCp1250(body + kEot));
  }

  test::ScopedUiThread ui;
  Pty pty;
  BackgroundWorker w(ui, pty.Settings());
  ui.executor().RunAndWait([&] { w.rs->SetPollInterval(1ms); });
  // Pieces of 1 to 700 bytes fall without regard to report borders. substr shortens the last one,
  // and pos may then pass the end, which finishes the loop.
  for (size_t pos = 0; pos < stream.size();) {
    const size_t piece = std::uniform_int_distribution<size_t>(1, 700)(random);
    pty.Write(std::string_view(stream).substr(pos, piece));
    pos += piece;
  }
  // Waits for "at least", so a report delivered twice does not hang the wait but fails the exact
  // comparison below.
  ASSERT_TRUE(test::WaitUntil([&] { return w.recorder.reportCount() >= expected.size(); }, 60s))
      << w.recorder.reportCount();
  ui.executor().RunAndWait([] {});
  const auto reports = w.recorder.reports();
  ASSERT_EQ(reports.size(), expected.size());
  // Stops at the first difference: one lost or doubled report shifts all later ones and would
  // otherwise produce a failure for each.
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(reports[i], expected[i]) << i;
  EXPECT_TRUE(w.recorder.allOnUi());
}

}  // namespace
}  // namespace vk
