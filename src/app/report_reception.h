// The road of a counting report through the application: choosing the device and creating its
// controller, getting the printed text (on demand, from a text file, or from the serial worker
// in background reading), parsing it, handing the document to the after-report handler (the
// editor and then storing, or storing alone in background mode) and passing the stored report
// on to the integrations. Everything here runs on the user-interface thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/dev_controller.h"

namespace vk {

class IAppDialogs;
class IReceptionUi;
class TConfiguration;
class TIntegrations;
class TReportSpooler;
class TReportStore;
class TSqlQuery;
struct TCalculating;

// Which after-report handler is set; together with the controller it is the reception state.
enum class TAfterReport {
  None,        // idle: a received report is parsed and refused
  Editor,      // interactive: EditAndSaveReport
  Background,  // background mode: EditAndSaveReportInBackground
};

class TReportReception {
 public:
  using TCurrentUserId = std::function<int32_t()>;
  // The available serial ports, for the port selection window.
  using TPortEnumerator = std::function<std::vector<std::string>()>;

  // Everything given stays owned by the caller and must outlive this object; integrations may
  // be null (nothing is created or forwarded then). Every report is stored through spooler.
  TReportReception(TConfiguration& configuration, TSqlQuery& query, TReportSpooler& spooler,
                   TCurrentUserId currentUserId, IReceptionUi& ui, IAppDialogs& dialogs,
                   TIntegrations* integrations);
  ~TReportReception();
  TReportReception(const TReportReception&) = delete;
  TReportReception& operator=(const TReportReception&) = delete;

  // Device selection.
  bool prepareDevController(int deviceType, bool askForPort, bool backgroundReading);
  bool prepareDefaultDevice();
  void updateDeviceControls(int deviceType, bool backgroundReading);
  // Releases the controller; its serial worker stops after the reports it has already received
  // were handled.
  void ReleaseDevController();

  // The background-mode callback of the login window.
  bool hndOnBackgroundMode(bool enable);
  // The after-report handler a login sets (Editor) or background mode sets.
  void SetAfterReportHandler(TAfterReport handler);
  TAfterReport AfterReportHandler() const { return FAfterReport; }

  // Events of the serial worker.
  void hndOnChangeState(bool active);
  void hndOnTaskNewReport(const std::string& text);

  // The common path of every received text (UTF-8): parsed, kept in the spool, then handed to
  // the after-report handler.
  void setRawReportData(const std::string& text);
  // Every UTF-16 code unit outside 32..126 as "[n]".
  static std::string escSpecialChars(const std::string& text);

  // The after-report handlers: true when the report was stored.
  bool EditAndSaveReport(const std::string& document, bool readOnly);
  bool EditAndSaveReportInBackground(const std::string& document, bool readOnly = false);

  // Actions of the main window.
  void actGetReport();          // "Pobierz raport z urządzenia" (F4)
  void actGetReportFromText();  // "Raport z pliku tekstowego"
  // "Połączenie z portem COM": opens the port of a worker that is not active. An error of
  // opening is raised to the caller (the application-wide handler logs it).
  void actComConnect();
  // One of the nine device actions; its tag is the device type.
  void actDevice(int deviceType);

  TDevController* DevController() const { return FDevController.get(); }
  // Replaces the list of serial ports offered in the port window (tests).
  void SetPortEnumerator(TPortEnumerator enumerator) { FPortEnumerator = std::move(enumerator); }

 private:
  int32_t CurrentUserId() const;
  // What the spooler reports: a stored report goes on to the integrations and the list.
  void hndOnSpoolStored(const TCalculating& report, bool forward);
  void hndOnSpoolCount(size_t count);

  TConfiguration& FConfiguration;
  TSqlQuery& FQuery;
  TReportSpooler& FSpooler;
  TCurrentUserId FCurrentUserId;
  IReceptionUi& FUi;
  IAppDialogs& FDialogs;
  TIntegrations* FIntegrations;
  TPortEnumerator FPortEnumerator;

  std::unique_ptr<TDevController> FDevController;
  TAfterReport FAfterReport = TAfterReport::None;
  std::function<bool(const std::string& document, bool readOnly)> FMethodAfterCalculating;
  // The spool entry of the report being handed to the after-report handler; empty for a
  // stored report opened from the list.
  std::string FReceivedKey;
  std::string FReceivedRaw;
  // The tray has told about waiting reports since the spool was last empty.
  bool FTrayTold = false;
};

// A text file as the reception reads it: the encoding from its byte-order mark (UTF-8, UTF-16
// little or big endian), otherwise the machines' 8-bit code page; every line ended with CR LF.
// Raises when the file cannot be read, and ETextFileTooLarge for a file over
// kMaxReportTextBytes (reading no more of it than that).
std::string LoadTextFileAsCrLfLines(const std::filesystem::path& file);

// A text file too large to be a counting report.
class ETextFileTooLarge : public std::runtime_error {
 public:
  ETextFileTooLarge(const std::filesystem::path& file, uintmax_t size);
  const std::filesystem::path& File() const { return FFile; }
  uintmax_t Size() const { return FSize; }

 private:
  std::filesystem::path FFile;
  uintmax_t FSize;
};

}  // namespace vk
