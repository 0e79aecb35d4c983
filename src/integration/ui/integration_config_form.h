// The window in which the operator switches SoftNet, Novum / NOE and DefBank and the two KX-22
// voucher kinds on and off and enters their settings. It only writes the configuration file:
// running integrations keep their settings until the program starts again.
//
//   TfrmIntegrationConfig frm(&dialogs, configuration, mainWindow);
//   if (frm.exec() == QDialog::Accepted)
//     dialogs.ShowMessage(TMsgKind::Information, kIntegrationRestartMessage, ...);
// or simply ShowIntegrationConfig(dialogs, configuration, mainWindow).
#pragma once

#include <QDialog>
#include <QString>

#include "app/app_ui.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QWidget;

namespace vk {

class TConfiguration;

// What the main window shows after the window closed with OK.
inline constexpr const char* kIntegrationRestartMessage =
    "Konfiguracja została zapisana. Uruchom program ponownie, aby zastosować zmiany integracji.";

class TfrmIntegrationConfig : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kWidth = 430;
  static constexpr int kHeight = 560;
  static constexpr int kButtonPanelHeight = 64;

  // Builds the window and fills it from configuration, which is not owned and must outlive it.
  // dialogs answers the message boxes (a Qt message box without it).
  TfrmIntegrationConfig(IAppDialogs* dialogs, TConfiguration& configuration,
                        QWidget* owner = nullptr);
  ~TfrmIntegrationConfig() override;

  void LoadValues();
  // Places the visible controls one under the other; the fields of an unticked integration are
  // hidden and take no space.
  void LayoutControls();
  // The first faulty field: its message is shown and it gets the focus; false then.
  bool ValidateInput();
  // Writes every key (all are attempted); true when every write succeeded.
  bool SaveValues();
  // What "Zapisz" does: validate, save, close with OK; the window stays open after a failure.
  void SaveClick();

  QScrollArea* FScrollBox = nullptr;
  QWidget* FContent = nullptr;  // the scrolled surface that holds the controls
  QWidget* FButtonPanel = nullptr;

  QCheckBox* chkSoftNet = nullptr;
  QLabel* lblSoftNetPath = nullptr;
  QLineEdit* edtSoftNetPath = nullptr;
  QCheckBox* chkNoe = nullptr;
  QLabel* lblNoePort = nullptr;
  QLineEdit* edtNoePort = nullptr;
  QLabel* lblNoeAllowedClients = nullptr;
  QLineEdit* edtNoeAllowedClients = nullptr;
  QCheckBox* chkDefBank = nullptr;
  QLabel* lblDefBankHost = nullptr;
  QLineEdit* edtDefBankHost = nullptr;
  QLabel* lblDefBankUser = nullptr;
  QLineEdit* edtDefBankUser = nullptr;
  QLabel* lblDefBankPassword = nullptr;
  QLineEdit* edtDefBankPassword = nullptr;
  QLabel* lblDefBankCounterId = nullptr;
  QLineEdit* edtDefBankCounterId = nullptr;
  QCheckBox* chkDino = nullptr;
  QCheckBox* chkPluxee = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildControls();
  void PlaceFrame();
  void Refuse(const char* message, QWidget* field);
  void Message(TMsgKind kind, const char* text);

  IAppDialogs* FDialogs = nullptr;
  TConfiguration& FConfiguration;
};

// Shows the window modally over owner and, when it closed with OK, the restart message. True
// when the settings were saved.
bool ShowIntegrationConfig(IAppDialogs& dialogs, TConfiguration& configuration,
                           QWidget* owner = nullptr);

}  // namespace vk
