// The wait window of a manual acquisition: one blocking read of the serial worker runs on a
// thread of its own while the window shows a busy indicator; the outcome of the read closes the
// window (it has no title bar and no buttons) and the received bytes stay in SerialData.
//
//   TfrmComData frm(mainWindow);                 // created once, reused
//   if (frm.GetSerialData(ctrl.RsEOT(), ctrl.Rs232()) == QDialog::Accepted) use(frm.SerialData());
#pragma once

#include <QDialog>
#include <QString>
#include <string>
#include <thread>

class QLabel;
class QProgressBar;

namespace vk {

class TRS232;

// Raised by GetSerialData when there is no port to read from.
inline constexpr const char* kSerialPortUnavailable = "Serial port is unavailable or inactive";

class TfrmComData : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmComData(QWidget* parent = nullptr);
  ~TfrmComData() override;

  // Reads one report ending with EOT from SerialPort, which must exist and be active (otherwise
  // raises std::runtime_error kSerialPortUnavailable and shows nothing). Returns
  // QDialog::Accepted with the bytes in SerialData, or QDialog::Rejected after a read error,
  // which is logged. Call on the user-interface thread.
  int GetSerialData(const std::string& EOT, TRS232* SerialPort);

  // The raw bytes of the last report received (8-bit code page).
  const std::string& SerialData() const { return FSerialData; }
  // The busy indicator runs.
  bool Busy() const { return FBusy; }

  QProgressBar* AniIndicator1 = nullptr;
  QLabel* Label1 = nullptr;

 public slots:
  // Only the read's outcome closes the window; Escape does nothing.
  void reject() override;

 protected:
  // Runs after the read has started, just before the window is shown (a seam for tests that need
  // the read's outcome to arrive before the window is on screen).
  virtual void BeforeShowModal() {}
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetBusy(bool busy);
  // On the user-interface thread: the read's outcome.
  void TaskSucceeded(std::string data);
  void TaskFailed(const std::string& message);
  void CloseWith(int result);
  void CenterOnParent();

  std::string FSerialData;
  std::thread FTask;
  bool FBusy = false;
  bool FRunning = false;         // between the start of the read and the end of GetSerialData
  bool FCloseRequested = false;  // the read's outcome has arrived
  int FRequestedResult = QDialog::Rejected;
};

}  // namespace vk
