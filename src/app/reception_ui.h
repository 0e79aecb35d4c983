// What report reception and the integrations ask of the user interface: the report editor, the
// acquisition wait window, the port selection window, the file dialog, and the status-bar and
// menu state they show. The main window implements it with its Qt windows; tests fake it.
// Message boxes go through IAppDialogs (app_ui.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vk {

struct TCalculating;
class TRS232;
class TSqlQuery;

// Results of IReceptionUi::ShowReportDetails, as the report editor gives them.
inline constexpr int kEditorNone = 0;    // the editor could not be prepared
inline constexpr int kEditorOk = 1;      // confirmed: store the report and the change list
inline constexpr int kEditorCancel = 2;  // cancelled: store nothing

// The outcome of the port selection window confirmed with OK.
struct TPortChoice {
  std::string port;
  bool useAsTask = false;
};

// Called when the cashier confirms the editor: stores the report and returns an empty text, or
// returns the message to show while the editor stays open for another try.
using TConfirmReport = std::function<std::string()>;

class IReceptionUi {
 public:
  virtual ~IReceptionUi() = default;

  // Runs the report editor modally on report (changed in place) and returns kEditorNone,
  // kEditorOk or kEditorCancel; the editor appends its change-history lines to changes. history
  // is set for a stored report: the editor reads the report's change history through it before
  // it is shown. confirm, when set, runs on every OK: the editor closes with kEditorOk only once
  // it returned an empty text, and otherwise shows its message and stays open.
  virtual int ShowReportDetails(TCalculating* report, bool readOnly,
                                std::vector<std::string>* changes, TSqlQuery* history,
                                const TConfirmReport& confirm) = 0;

  // Runs the acquisition wait window for one report read from port, ending with eot. The
  // received bytes (the machine's 8-bit code page) when the window ended with OK, nothing
  // otherwise. May raise (no port to read from).
  virtual std::optional<std::string> GetSerialData(const std::string& eot, TRS232* port) = 0;

  // Runs the port selection window with these ports listed, the device name shown, defaultCom
  // preselected and the background option preset (and hidden) when setDefRunAsTask holds.
  // Nothing when it was cancelled. Raises when the window does not exist (yet).
  virtual std::optional<TPortChoice> SelectPort(const std::vector<std::string>& ports,
                                                const std::string& devName,
                                                const std::string& defaultCom,
                                                bool setDefRunAsTask) = 0;

  // The file-open dialog without a filter; nothing when no file was chosen.
  virtual std::optional<std::filesystem::path> ChooseTextFile() = 0;

  // Status-bar labels: sblbDevice, sblbStatus, sblbNoeStatus, sblbdefBank.
  virtual void SetDeviceText(const std::string& text) = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetNoeStatusText(const std::string& text) = 0;
  virtual void SetDefBankStatusText(const std::string& text) = 0;
  // Why the line is down, as the hint of sblbStatus and of "Połączenie z portem COM"; empty
  // removes it.
  virtual void SetStatusHint(const std::string& hint) = 0;

  // The check mark of every device action: on exactly for the action whose tag is deviceType.
  virtual void SetDeviceChecked(int deviceType) = 0;
  // "Połączenie z portem COM": enabled or not; checked with its caption.
  virtual void SetComConnectEnabled(bool enabled) = 0;
  virtual void SetComConnectState(bool checked, const std::string& caption) = 0;

  // The number of received reports that wait in the spool for the database: the status bar
  // shows "Niezapisane raporty: N" while it is above 0.
  virtual void SetUnsavedReports(size_t count) {}
  // The status-bar note that reports are kept locally until the database can be reached; empty
  // removes it.
  virtual void SetOutboxNote(const std::string& text) {}
  // The number of received texts set aside because no report could be read from them: the
  // status bar shows "Odrzucone teksty: N" while it is above 0.
  virtual void SetRefusedTexts(size_t count) {}
  // A notice from the tray icon (shown also while the window is hidden).
  virtual void ShowTrayMessage(const std::string& title, const std::string& text) {}

  // Reopens the stored-report list after a report was stored.
  virtual void RefreshReportList() = 0;
  // Appends to the debug window's text list.
  virtual void LogToWindow(const std::string& text) = 0;

  // A report received in background mode holds count notes of the suspect list (a tray
  // message). Nothing by default: a window without a tray has no way to tell it.
  virtual void NotifySuspectReport(int count) {}
};

}  // namespace vk
