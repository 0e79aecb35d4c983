// The report reception's side of the desktop program: the report editor, the acquisition wait
// window, the port selection window, the file-open dialog, and the status-bar labels, device
// check marks, report list and debug window of the main window.
#pragma once

#include <QPointer>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/reception_ui.h"

namespace vk {

class TfrmComData;
class TfrmReportEdit;
class TfrmSelectPort;
class TfrrMain;

class TQtReceptionUi : public IReceptionUi {
 public:
  // mainForm must outlive this object.
  explicit TQtReceptionUi(TfrrMain& mainForm) : FMain(mainForm) {}

  // The windows are created after the main window has started; until they are given, the
  // editor reports kEditorNone and the acquisition and port windows raise.
  void SetWindows(TfrmReportEdit* editor, TfrmComData* comData, TfrmSelectPort* selectPort);

  int ShowReportDetails(TCalculating* report, bool readOnly, std::vector<std::string>* changes,
                        TSqlQuery* history, const TConfirmReport& confirm) override;
  std::optional<std::string> GetSerialData(const std::string& eot, TRS232* port) override;
  std::optional<TPortChoice> SelectPort(const std::vector<std::string>& ports,
                                        const std::string& devName, const std::string& defaultCom,
                                        bool setDefRunAsTask) override;
  std::optional<std::filesystem::path> ChooseTextFile() override;
  void SetDeviceText(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetNoeStatusText(const std::string& text) override;
  void SetDefBankStatusText(const std::string& text) override;
  void SetStatusHint(const std::string& hint) override;
  void SetDeviceChecked(int deviceType) override;
  void SetComConnectEnabled(bool enabled) override;
  void SetComConnectState(bool checked, const std::string& caption) override;
  void SetUnsavedReports(size_t count) override;
  void SetOutboxNote(const std::string& text) override;
  void ShowTrayMessage(const std::string& title, const std::string& text) override;
  void RefreshReportList() override;
  void LogToWindow(const std::string& text) override;

 private:
  TfrrMain& FMain;
  QPointer<TfrmReportEdit> FEditor;
  QPointer<TfrmComData> FComData;
  QPointer<TfrmSelectPort> FSelectPort;
};

}  // namespace vk
