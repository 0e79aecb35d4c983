// The modal window in which the user picks the COM port of the selected device and, where it is
// offered, background reception. The caller fills cbPorts (EnumerateComPorts) before ShowModal.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace vk {

class IAppDialogs;

inline constexpr const char* kSelectPortFirst = "Wybierz port COM przed zatwierdzeniem";

class TfrmSelectPort : public QDialog {
  Q_OBJECT

 public:
  // dialogs answers the window's message box and must outlive it; without it a Qt message box
  // is shown.
  explicit TfrmSelectPort(IAppDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~TfrmSelectPort() override;

  void SetDialogs(IAppDialogs* dialogs) { FDialogs = dialogs; }

  // Shows devName, selects the entry equal to defaultCOM (none when there is no such entry),
  // checks cbPortAsTask when setDefRunAsTask holds and shows it only when it does not; then runs
  // the window modally and returns QDialog::Accepted or QDialog::Rejected.
  int ShowModal(const QString& devName, const QString& defaultCOM, bool setDefRunAsTask);
  // The preparation of ShowModal without showing the window.
  void Prepare(const QString& devName, const QString& defaultCOM, bool setDefRunAsTask);

  // The port chosen with OK; empty after Cancel.
  const QString& SelectedCOM() const { return FSelected; }
  bool UseAsTask() const;

  // OK: refuses (message, window stays open) while no port is selected.
  void btOKClick();
  void btCancelClick();

  QLabel* Label1 = nullptr;
  QLabel* lbDeviceName = nullptr;
  QComboBox* cbPorts = nullptr;
  QCheckBox* cbPortAsTask = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;

 public slots:
  // Escape works as btCancel.
  void reject() override;

 private:
  IAppDialogs* FDialogs = nullptr;
  QString FSelected;
};

}  // namespace vk
