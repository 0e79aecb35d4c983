// The road of a counting report through the application: choosing the device and creating its
// controller, getting the printed text (on demand, from a text file, or from the serial worker
// in background reading), parsing it, handing the document to the after-report handler (the
// editor and then storing, or storing alone in background mode) and passing the stored report
// on to the integrations. Everything here runs on the user-interface thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/dev_controller.h"
#include "storage/report_spool.h"

namespace vk {

class IAppDialogs;
class IReceptionUi;
class TConfiguration;
class TIntegrations;
class TReportSpooler;
class TReportStore;
class TSqlQuery;
class TSuspectList;
struct TCalculating;

// The question before a received report that was never confirmed is dropped, and the notice
// before one the program left open is shown again.
inline constexpr const char* kDiscardReceivedQuestion =
    "Odrzucić odebrany raport? Nie zostanie zapisany.";
inline constexpr const char* kUnconfirmedNotice =
    "Ten raport został odebrany przed zamknięciem programu i nie został zatwierdzony. Sprawdź go "
    "i zatwierdź albo odrzuć.";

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

  // Reports stored before this object existed (the spool's leftovers, stored first of all at
  // start): they go to the integrations as soon as prepareDefaultDevice has created them.
  void ForwardAfterIntegrations(std::vector<std::unique_ptr<TCalculating>> reports);

  // The background-mode callback of the login window.
  bool hndOnBackgroundMode(bool enable);
  // The after-report handler a login sets (Editor) or background mode sets.
  void SetAfterReportHandler(TAfterReport handler);
  TAfterReport AfterReportHandler() const { return FAfterReport; }

  // Events of the serial worker.
  void hndOnChangeState(bool active);
  void hndOnTaskNewReport(const std::string& text);
  // The background loop stopped reading: the line was lost or could not be opened. The status
  // bar and the port title say "Rozłączono" with the reason as their hint, the connect action is
  // enabled, and the tray says it once per loss.
  void hndOnRsTaskError(const std::string& message);
  // A logout: the background worker reads on while the line is up but no longer reopens it.
  void StopLineRetries();
  // The unit of the reconnection pauses: the first pause is one unit, the ceiling
  // COM/reconnectMaxSeconds units. One second; tests make it short.
  void SetRetryTimeUnit(std::chrono::milliseconds unit) { FRetryUnit = unit; }

  // The common path of every received text (UTF-8): parsed, kept in the spool, then handed to
  // the after-report handler.
  void setRawReportData(const std::string& text);
  // Every UTF-16 code unit outside 32..126 as "[n]".
  static std::string escSpecialChars(const std::string& text);

  // The program is ending (closed by the installer, the session's end): an open editor's report
  // stays unconfirmed in the spool, and nothing more is asked.
  void PrepareToClose();
  // Opens, one after the other, the received reports nobody confirmed (the program ended with
  // their editor open), each after kUnconfirmedNotice. Only while the editor handler is set.
  void ReopenUnconfirmed();
  // ReopenUnconfirmed posted to the user-interface thread, so that the login (and at start the
  // windows) are finished first; at once where nothing can be posted.
  void ScheduleReopenUnconfirmed();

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

  // The kept texts that no report could be read from (see TReportSpooler::SetAsideEntries).
  // ParseSetAsideAgain reads the text of key again with the settings of now and its own model's
  // parser; a report goes the road of a received one (the editor, or stored in background mode)
  // and its text leaves the kept ones. Empty once it was handed on; otherwise what to tell the
  // cashier (the text stays kept). DeleteSetAside removes one for good; false when it was not
  // kept.
  std::string ParseSetAsideAgain(const std::string& key);
  bool DeleteSetAside(const std::string& key);

  // The list every received report is checked against before its handler runs; null: none.
  void SetSuspectList(TSuspectList* list) { FSuspects = list; }
  // Logs each of the document's numbers that is on the suspect list (warning level) and, in
  // background mode, tells the user; the number found. Never raises: the report is stored
  // whatever the check finds.
  int CheckSuspectSerials(const std::string& document);

  // The database cannot take reports (away, or not writable): note in the status bar for as
  // long as that lasts, trayText once from the tray.
  void ShowDatabaseAway(const std::string& note, const std::string& trayText);
  // It can again: the note goes (the outbox note follows while reports still wait), and
  // trayText once from the tray.
  void ShowDatabaseBack(const std::string& trayText);

  TDevController* DevController() const { return FDevController.get(); }
  // Replaces the list of serial ports offered in the port window (tests).
  void SetPortEnumerator(TPortEnumerator enumerator) { FPortEnumerator = std::move(enumerator); }

 private:
  int32_t CurrentUserId() const;
  // What the spooler reports: a stored report goes on to the integrations and the list.
  void hndOnSpoolStored(const TCalculating& report, const TSpoolEntry& entry);
  void hndOnSpoolCount(size_t count);
  // The report of key could not reach the database, which cannot be reached: it is kept in the
  // outbox, the status bar says so, and a received report goes on to the integrations now, once.
  void hndOnKeptInOutbox(const std::string& key);
  // The received text kept in the spool, then parsed: the entry with its document, or an empty
  // entry when the text was set aside as refused (the parser's reason, or no handler).
  TSpoolEntry KeepReceivedText(const std::string& text);
  // kDiscardReceivedQuestion; true for Yes.
  bool AskDiscardReceived();

  TConfiguration& FConfiguration;
  TSqlQuery& FQuery;
  TReportSpooler& FSpooler;
  TCurrentUserId FCurrentUserId;
  IReceptionUi& FUi;
  IAppDialogs& FDialogs;
  TIntegrations* FIntegrations;
  TPortEnumerator FPortEnumerator;
  TSuspectList* FSuspects = nullptr;

  std::unique_ptr<TDevController> FDevController;
  int FDeviceType = 0;  // the type FDevController was created for
  TAfterReport FAfterReport = TAfterReport::None;
  std::function<bool(const std::string& document, bool readOnly)> FMethodAfterCalculating;
  // The spool entry of the report being handed to the after-report handler; empty for a
  // stored report opened from the list.
  std::string FReceivedKey;
  std::string FReceivedRaw;
  std::vector<std::unique_ptr<TCalculating>> FForwardLater;
  // The tray has told about waiting reports since the spool was last empty.
  bool FTrayTold = false;
  // The status bar says that reports wait in the outbox.
  bool FOutboxNoteShown = false;
  std::chrono::milliseconds FRetryUnit{1000};
  // The controller is being released: the end of its loop is no lost line.
  bool FReleasing = false;
  // The loss of the line has been shown; cleared when the line is up again.
  bool FLineLostShown = false;
  // The report editor is open; ReopenUnconfirmed is at work; the program is ending.
  bool FEditorOpen = false;
  bool FReopening = false;
  bool FClosing = false;
  // The tray has told about a set-aside text since a received text last became a report.
  bool FRefusalTold = false;
  // Posted calls that arrive after this object has gone find it expired.
  std::shared_ptr<TReportReception*> FAlive = std::make_shared<TReportReception*>(this);
};

// The texts a run ended on before their parser read them (killed right after "received
// report"): parsed now with the parser of the device they came from, so that the start stores
// them. One the parser refuses is set aside with the reason. The number parsed.
int ParseKeptTexts(TReportSpooler& spooler, const TConfiguration& configuration);

// The reason a received text was set aside, as the cashier reads it: the log keeps the reason
// as it was raised; the one the reception itself gives (no report content) reads as a Polish
// sentence, the others (a parser's own refusal) as they stand.
std::string RefusalReasonText(const std::string& reason);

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
