// The wait window of a manual acquisition against a pseudo-terminal standing in for the machine.
#include "device/ui/com_data_form.h"

#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "device/rs232.h"
#include "support/log_capture.h"
#include "support/pseudo_terminal.h"

namespace vk {

namespace {

constexpr const char* kEot = "\r\n\r\n";
constexpr int kWatchdogMs = 15000;

// The machine's end of the cable.
class Pty : public test::PseudoTerminal {
 public:
  // A report ends after 40 ms of quiet; a silent line gives up after 200 ms.
  std::string Settings() const {
    return "Port=" + path() +
           ";PortIni=9600,8,N,1;ReadIntervalTimeout=20;ReadTotalTimeoutConstant=200";
  }
};

// Ends a modal loop that would otherwise never end, so a fault fails instead of hanging.
void ArmWatchdog(QDialog& form) {
  QTimer::singleShot(kWatchdogMs, &form, [&form] {
    if (form.isVisible()) form.done(99);
  });
}

// Waits, before it shows itself, until the read's outcome has been handled.
class TfrmComDataOutcomeFirst : public TfrmComData {
 public:
  bool outcomeBeforeShow = false;

 protected:
  void BeforeShowModal() override {
    outcomeBeforeShow = QTest::qWaitFor([this] { return !Busy(); }, kWatchdogMs) && !isVisible();
  }
};

}  // namespace

class ComDataFormTest : public QObject {
  Q_OBJECT

 private slots:
  void aCompleteReportIsReturnedWithOk() {
    Pty pty;
    QVERIFY(pty.ok());
    TRS232 rs(pty.Settings(), kEot, false);
    rs.SetActive(true);
    const std::string report = std::string("KX-22 RAPORT\r\nSUMA 100,00\r\n\xb3\xb9") + kEot;
    QVERIFY(pty.Write(report));

    TfrmComData form;
    ArmWatchdog(form);
    bool busyWhileShown = false;
    QTimer::singleShot(0, &form, [&] { busyWhileShown = form.isVisible() && form.Busy(); });
    QCOMPARE(form.GetSerialData(kEot, &rs), int(QDialog::Accepted));
    QCOMPARE(form.SerialData(), report);
    QVERIFY(busyWhileShown);
    QVERIFY(!form.Busy());
    QVERIFY(!form.isVisible());
  }

  void aReportWithoutItsEndClosesWithCancelAndLogs() {
    Pty pty;
    QVERIFY(pty.ok());
    TRS232 rs(pty.Settings(), kEot, false);
    rs.SetActive(true);
    QVERIFY(pty.Write("KX-22 RAPORT\r\nSUMA 100,00\r\n"));
    test::TLogCapture log;

    TfrmComData form;
    ArmWatchdog(form);
    // Only the read closes the window: Escape is refused while it runs.
    bool stillOpenAfterEscape = false;
    QTimer::singleShot(0, &form, [&] {
      QTest::keyClick(&form, Qt::Key_Escape);
      form.reject();
      stillOpenAfterEscape = form.isVisible();
    });
    QCOMPARE(form.GetSerialData(kEot, &rs), int(QDialog::Rejected));
    QVERIFY(stillOpenAfterEscape);
    QVERIFY(log.HasPart(
        llError, "TfrmComData.GetSerialData - task - ReadCharTimeoutError, EOT not reached"));
    QVERIFY(!form.Busy());

    // The window is reused: the next report goes through.
    const std::string report = std::string("NEXT") + kEot;
    QVERIFY(pty.Write(report));
    QCOMPARE(form.GetSerialData(kEot, &rs), int(QDialog::Accepted));
    QCOMPARE(form.SerialData(), report);
  }

  void aMissingOrInactivePortIsRefusedWithoutShowing() {
    Pty pty;
    QVERIFY(pty.ok());
    TRS232 inactive(pty.Settings(), kEot, false);
    TRS232* const ports[] = {nullptr, &inactive};
    for (TRS232* port : ports) {
      TfrmComData form;
      bool shown = false;
      QTimer::singleShot(0, &form, [&] { shown = form.isVisible(); });
      try {
        form.GetSerialData(kEot, port);
        QFAIL("no error raised");
      } catch (const std::runtime_error& e) {
        QCOMPARE(std::string(e.what()), std::string("Serial port is unavailable or inactive"));
      }
      QCoreApplication::processEvents();
      QVERIFY(!shown);
      QVERIFY(!form.Busy());
    }
    QVERIFY(!inactive.Active());
  }

  void anOutcomeBeforeTheWindowIsOnScreenStillClosesIt() {
    Pty pty;
    QVERIFY(pty.ok());
    TRS232 rs(pty.Settings(), kEot, false);
    rs.SetActive(true);
    test::TLogCapture log;
    TfrmComDataOutcomeFirst form;
    ArmWatchdog(form);
    // A silent line: "ReadTimeoutError" after 200 ms, well before the window shows.
    QCOMPARE(form.GetSerialData(kEot, &rs), int(QDialog::Rejected));
    QVERIFY(form.outcomeBeforeShow);
    QVERIFY(log.HasPart(llError, "TfrmComData.GetSerialData - task - ReadTimeoutError"));
  }
};

}  // namespace vk

QTEST_MAIN(vk::ComDataFormTest)
#include "com_data_form_test.moc"
