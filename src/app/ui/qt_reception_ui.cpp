#include "app/ui/qt_reception_ui.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QLabel>
#include <QSystemTrayIcon>
#include <stdexcept>

#include "app/integrations.h"
#include "app/ui/debug_form.h"
#include "app/ui/main_form.h"
#include "app/ui/tray_balloon.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "device/ui/com_data_form.h"
#include "device/ui/select_port_form.h"
#include "model/calculating.h"
#include "reports/ui/report_edit_form.h"

namespace vk {

namespace {

constexpr const char* kDefBankErrorHint =
    "Nie można połączyć się z defBank przy zapisanych ustawieniach (adres serwera, użytkownik, "
    "hasło lub numer licznika). Popraw je w menu Ustawienia, Konfiguracja integracji.";

}  // namespace

void TQtReceptionUi::SetWindows(TfrmReportEdit* editor, TfrmComData* comData,
                                TfrmSelectPort* selectPort) {
  // The windows are not owned: these pointers turn null when a window is destroyed, and the null
  // checks below then apply again.
  FEditor = editor;
  FComData = comData;
  FSelectPort = selectPort;
}

int TQtReceptionUi::ShowReportDetails(TCalculating* report, bool readOnly,
                                      std::vector<std::string>* changes, TSqlQuery* history,
                                      const TConfirmReport& confirm) {
  if (!FEditor) {
    AddToLog(llError, "TfrrMain.EditAndSaveReport", "the report edit window does not exist yet");
    return kEditorNone;
  }
  // History needs a report, whose id selects what is loaded. It is cleared after the editor closes
  // because the same window serves the next report, which may come without history.
  if (history && report) FEditor->LoadHistory(*history, report->id);
  const int result = FEditor->ShowReportDetails(report, readOnly, changes, confirm);
  FEditor->ClearHistory();
  switch (result) {
    case TfrmReportEdit::mrOk:
      return kEditorOk;
    case TfrmReportEdit::mrCancel:
      return kEditorCancel;
    // Any result other than mrOk and mrCancel counts as no answer from the editor.
    default:
      return kEditorNone;
  }
}

std::optional<std::string> TQtReceptionUi::GetSerialData(const std::string& eot, TRS232* port) {
  if (!FComData) throw std::runtime_error("the acquisition window does not exist yet");
  // nullopt means the wait did not end in acceptance; accepted data is returned as it stands, even
  // if empty.
  if (FComData->GetSerialData(eot, port) != QDialog::Accepted) return std::nullopt;
  return FComData->SerialData();
}

std::optional<TPortChoice> TQtReceptionUi::SelectPort(const std::vector<std::string>& ports,
                                                      const std::string& devName,
                                                      const std::string& defaultCom,
                                                      bool setDefRunAsTask) {
  if (!FSelectPort) throw std::runtime_error("the port selection window does not exist yet");
  // The window is reused, so without clearing, ports from the previous call would stay in the list
  // beside the new ones.
  FSelectPort->cbPorts->clear();
  for (const std::string& p : ports) FSelectPort->cbPorts->addItem(Q(p));
  if (FSelectPort->ShowModal(Q(devName), Q(defaultCom), setDefRunAsTask) != QDialog::Accepted)
    return std::nullopt;
  // The window outlives its modal run, so the choice can still be read after it closes.
  return TPortChoice{FSelectPort->SelectedCOM().toStdString(), FSelectPort->UseAsTask()};
}

std::optional<std::filesystem::path> TQtReceptionUi::ChooseTextFile() {
  return FMain.ChooseFile({});
}

void TQtReceptionUi::SetDeviceText(const std::string& text) {
  FMain.sblbDevice->setText(Q(text));
}

void TQtReceptionUi::SetStatusText(const std::string& text) {
  FMain.sblbStatus->setText(Q(text));
}

void TQtReceptionUi::SetNoeStatusText(const std::string& text) {
  FMain.sblbNoeStatus->setText(Q(text));
}

void TQtReceptionUi::SetDefBankStatusText(const std::string& text) {
  FMain.sblbdefBank->setText(Q(text));
  // The label is set to the error only when the saved settings cannot make a client.
  FMain.sblbdefBank->setProperty(
      kStatusHintProperty, text == kDefBankStatusError ? QString(kDefBankErrorHint) : QString());
}

void TQtReceptionUi::SetStatusHint(const std::string& hint) {
  FMain.sblbStatus->setProperty(kStatusHintProperty, Q(hint));
  FMain.sblbStatus->setToolTip(Q(hint));
  // An empty hint puts the caption in the action's tooltip, while the label's tooltip and the
  // status tip become empty.
  FMain.actComConnect->setToolTip(hint.empty() ? FMain.actComConnect->text() : Q(hint));
  FMain.actComConnect->setStatusTip(Q(hint));
}

void TQtReceptionUi::SetDeviceChecked(int deviceType) {
  // Each action's data holds its device type: with deviceType 2, the action whose data is 2 is
  // checked and the others are unchecked. An action without data reads as 0. setChecked emits
  // toggled but not triggered, so this does not act as a user's click.
  for (QAction* a : FMain.devices->actions()) a->setChecked(a->data().toInt() == deviceType);
}

void TQtReceptionUi::SetComConnectEnabled(bool enabled) {
  FMain.actComConnect->setEnabled(enabled);
}

void TQtReceptionUi::SetComConnectState(bool checked, const std::string& caption) {
  FMain.actComConnect->setChecked(checked);
  FMain.actComConnect->setText(Q(caption));
  // The line is back: a later loss is news again.
  if (checked) FMain.FBalloon->ForgetAllShown();
}

void TQtReceptionUi::SetUnsavedReports(size_t count) {
  // A count of 3 shows "Niezapisane raporty: 3"; 0 empties the label and hides it.
  FMain.sblbUnsaved->setText(count > 0 ? QStringLiteral("Niezapisane raporty: %1").arg(count)
                                       : QString());
  FMain.sblbUnsaved->setVisible(count > 0);
}

void TQtReceptionUi::SetOutboxNote(const std::string& text) {
  FMain.sblbOutbox->setText(Q(text));
  // Empty text is the signal to hide the note.
  FMain.sblbOutbox->setVisible(!text.empty());
}

void TQtReceptionUi::ShowTrayMessage(const std::string& title, const std::string& text) {
  FMain.ShowTrayMessage(Q(title), Q(text));
}

void TQtReceptionUi::RefreshReportList() {
  FMain.refreshReportGrid();
}

void TQtReceptionUi::LogToWindow(const std::string& text) {
  // DebugForm creates the window on first use, so a line can be logged before anyone has opened
  // it.
  FMain.DebugForm()->LogToWindow(Q(text));
}

}  // namespace vk
