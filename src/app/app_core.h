// The application object: owns for the life of the process the configuration, the database
// connection with its general-purpose query and report store, and the users module; runs the
// start-up, login, logout and closing flows. The main window presents it and is reached only
// through IAppUi, so every flow also runs under a test's fake window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_ui.h"
#include "app/report_spooler.h"
#include "base/async_task.h"
#include "storage/database.h"
#include "storage/database_retry.h"
#include "storage/sql.h"
#include "storage/storage_worker.h"
#include "users/dm_users.h"
#include "users/rights.h"

namespace vk {

struct TDatabaseSettings;

class TConfiguration;
class TIntegrations;
class TReportReception;
class TReportStore;
class TSuspectList;
struct TCalculating;

// Login outcomes of doLogin.
inline constexpr int kLoginNobody = 0;
inline constexpr int kLoginUser = 1;
inline constexpr int kLoginBackground = 2;

// Where the process keeps its files and what it was started with.
struct TAppStartParams {
  std::filesystem::path databaseFile;
  std::filesystem::path configFile;
  std::filesystem::path programFile;
  // The command-line arguments without the program name.
  std::vector<std::string> args;
  // The operating-system account identifier for the account link; empty: the platform's own.
  TdmUsers::TSidSource sidSource;
  // Where received reports wait for the database, in order of preference; empty: "spool" in
  // the database's folder, then the per-user folder.
  std::vector<std::filesystem::path> spoolFolders;
  TSpoolerOptions spooler;
  // The pauses of the search for a database that could not take reports at the start.
  TDatabaseRetry::TOptions databaseRetry;
  // While set and true, the database counts as one the process may not write (tests: file
  // permissions do not hold for every account). Asked at the start and, from the retry's own
  // thread, before every attempt to find the database writable.
  std::function<bool()> databaseReadOnly;

  // The program's real files (DatabaseFilePath, ConfigFilePath, ProgramFilePath).
  static TAppStartParams FromProgram(std::vector<std::string> args);
};

// "/name" or "-name" in any letter case; "/" only when slashOnly.
bool HasCmdLineSwitch(const std::vector<std::string>& args, const std::string& name,
                      bool slashOnly = false);

// The question of a click on the locked window of background mode.
inline constexpr const char* kMsgLockedWindowLogin =
    "Tryb pracy w tle pozostaje włączony: raporty z urządzenia są nadal odbierane i zapisywane. "
    "Czy zalogować użytkownika?";

// The question before linking the logged-in account to the operating-system account; the
// system is named only where it is Windows.
#ifdef _WIN32
inline constexpr const char* kMsgLinkAccount =
    "Konto zalogowanego użytkownika Varnel Kasjer zostanie powiązane z kontem użytkownika "
    "systemu Windows. Logowanie do aplikacji Varnel Kasjer będzie odbywało się automatycznie. "
    "Czy chcesz kontynuować?";
#else
inline constexpr const char* kMsgLinkAccount =
    "Konto zalogowanego użytkownika Varnel Kasjer zostanie powiązane z kontem użytkownika "
    "systemu. Logowanie do aplikacji Varnel Kasjer będzie odbywało się automatycznie. Czy "
    "chcesz kontynuować?";
#endif

// Autostart turned on while the settings would not let a start without login work in the
// background (no device or port, no automatic reception, background mode off).
inline constexpr const char* kAutorunWithoutBackgroundMode =
    "Autostart został włączony, ale praca w tle nie jest możliwa przy obecnych ustawieniach: "
    "potrzebne są wybrane urządzenie i port z automatycznym odbiorem raportów oraz włączona "
    "praca w tle. Do tego czasu program uruchomiony przez autostart poprosi o zalogowanie.";

// Asked when the window that creates the first administrator is cancelled.
inline constexpr const char* kNoFirstAdministratorQuestion =
    "Bez konta administratora program nie może działać. Czy zakończyć program?\r\n\r\n"
    "Wybierz „Nie”, aby wrócić do tworzenia konta.";

class TAppCore {
 public:
  // The handler of received reports: the document text and the read-only flag; true when the
  // report was stored.
  using TAfterCalculating = std::function<bool(const std::string& document, bool readOnly)>;

  TAppCore(IAppUi& ui, TAppStartParams params);
  ~TAppCore();
  TAppCore(const TAppCore&) = delete;
  TAppCore& operator=(const TAppCore&) = delete;

  // The start-up sequence. True when the start ended logged in or in background mode; false
  // when it was refused or failed (everything logged), and the program is to end.
  bool FormCreate();
  // The start ended in background mode: the window is locked when it is first shown.
  bool LockFormAfterCreate() const { return FLockFormAfterCreate; }
  void ClearLockFormAfterCreate() { FLockFormAfterCreate = false; }
  // Closing without the question (a refused start, a failed logout).
  bool ForceClose() const { return FForceClose; }

  // cancelKeepsBackground: a cancelled login window leaves background mode running (the login
  // asked for at the locked window) instead of ending the program.
  int doLogin(bool atStartUp, bool cancelKeepsBackground = false);
  // Somebody is logged in and no login window is being shown.
  bool LoggedIn() const;
  void doAfterLogin();
  void logout();
  // The closing question. True when the window may close (the database is then disconnected);
  // false when the window was hidden to the tray instead.
  bool FormClose();
  // Releases the long-lived objects in their order; called once when the main window goes.
  void FormDestroy();
  // The application-wide handler of errors that no operation caught.
  void hndOnException(const std::string& message);
  // Ends the program at once, without the closing question: the database is disconnected and
  // the window asked to terminate.
  void EndProgram();
  // The program is about to end without the closing question (the installer closes it, the
  // session ends): a received report whose editor is open stays unconfirmed in the spool, and
  // the main window closes without its question.
  void PrepareToClose();
  // The update message for a start with "/UPDATED".
  void ShowUpdatedMessageIfAsked();
  // Once the window is shown: what the start found about the database and the spool (a
  // read-only database, reports kept outside the data folder) in message boxes, and the
  // integrity check of the database file, which runs on a thread of its own and reports the
  // same way when it finds damage.
  void AfterWindowShown();
  // The text shown when the start fails, naming the reason and the log file.
  static std::string StartFailureMessage(const std::string& reason);
  // The integrity check has ended (called on the user-interface thread).
  void hndOnQuickCheck(const std::string& result);
  // Whether the integrity check thread is still running (tests wait for it).
  bool QuickCheckRunning() const { return FQuickCheckRunning; }

  // The group whose rights hold now: the logged-in user's, kNoGroup while nobody is logged in
  // (also while a login window is shown).
  int32_t RightsGroup() const;
  bool Allowed(TRight right) const;

  // Commands of the main window.
  void acLogout();
  // A click on the locked window of background mode: kMsgLockedWindowLogin, then the login
  // window. Reception goes on whatever is answered; a cancelled login locks the window again.
  void acLockedWindowClick();
  // "Zmień hasło…": the logged-in user's own password, the old one asked first.
  void acChangePassword();
  void actUserMgr();
  // The check mark of "Loguj automatycznie użytkownika" after the command.
  bool acIntegratedSIDLogin(bool checked);
  // The check mark of "Autostart z działaniem w tle" after the command.
  bool acAutorunBackgroundMode(bool checked);
  bool setAutorunBackgroundMode(bool enable);
  bool getAutorunBackgroundMode();
  // The reports waiting in the outbox as rows of the report list (OutboxListRow), oldest first.
  std::vector<std::vector<std::string>> OutboxListRows();
  // The report list was just read from the database: a waiting outbox goes now.
  void ReportListRead();
  // The database cannot be read now: not reached since the start, or its server is away (the
  // outbox waits for it to answer). Reading the stored list now could hold the window for a
  // connection's time-out.
  bool DatabaseAway() const;
  // The database could not take reports at the start (away, locked or read-only) and is still
  // being looked for off the user-interface thread.
  bool WaitingForDatabase() const { return FDatabaseRetry != nullptr; }
  // The looked-for database is ready (called on the user-interface thread with its connection):
  // it replaces the connection of the start, and what waited is stored.
  void hndOnDatabaseReady(std::unique_ptr<TSqlConnection> connection);
  // A double-click on a row of the report list, given the row's "Numer" cell.
  void dbgReportCellDblClick(const std::string& firstCell);
  // Opens a stored report in the editor read-only, whoever is logged in (the serial search).
  void OpenReportReadOnly(int32_t reportId);
  // The suspect list is kept by the groups that manage users.
  bool CanManageSuspectList() const;
  // Whose reports the serial search may find: -1 every report (Administrator, Skarbnik), the
  // user's own id for a Kasjer, 0 (nobody's) when nobody is logged in.
  int32_t SerialSearchUserFilter() const;

  // Report reception, background mode and the integrations: handed to the reception and
  // integration objects, which exist when the main window also implements IReceptionUi; without
  // them these log and report nothing done.
  bool hndOnBackgroundMode(bool enable);
  bool prepareDefaultDevice();
  bool EditAndSaveReport(const std::string& document, bool readOnly);
  bool EditAndSaveReportInBackground(const std::string& document, bool readOnly);
  void actGetReport();
  void actGetReportFromText();
  void actDevice(int deviceType);
  void actComConnect();
  void actReportEdit() {}
  // A click on the NOE status label.
  void sblbNoeStatusClick();

  // Replaces the reception's editor and store: EditAndSaveReport hands it the document and the
  // read-only flag; true when the report was stored.
  void SetReportEditor(TAfterCalculating editor) { FReportEditor = std::move(editor); }

  TConfiguration* Configuration() const { return FConfiguration.get(); }
  TSqlConnection& Connection() { return FsqlLiteConn; }
  // How work on a thread of its own opens a connection to the database this run works on
  // (Connection() belongs to the window thread). Asked on the window thread; what it returns
  // holds copies only, may run on any thread and raises ESqlError.
  using TConnectionOpener = std::function<void(TSqlConnection& connection)>;
  TConnectionOpener OwnConnectionOpener() const;
  TSqlQuery* Query() const { return FQuery.get(); }
  // The report road's connection and its thread; null before the database was opened.
  TStorageWorker* Storage() const { return FStorage.get(); }
  TdmUsers* Users() const { return FUsers.get(); }
  // The report store of the storage worker: to be used on the worker only, except its
  // LastAddedReportId and Workstation.
  TReportStore* ReportStore() const { return FStorage ? &FStorage->Store() : nullptr; }
  TReportReception* Reception() const { return FReception.get(); }
  TReportSpooler* Spooler() const { return FSpooler.get(); }
  TIntegrations* Integrations() const { return FIntegrations.get(); }
  TSuspectList* SuspectList() const { return FSuspects.get(); }
  const TAfterCalculating& MethodAfterCalculating() const { return FMethodAfterCalculating; }
  int32_t LastAddedReportId() const;
  const TAppStartParams& Params() const { return FParams; }

 private:
  // Shows the add-administrator window until it ends with OK or the user confirms leaving.
  bool CreateFirstAdministrator(ILoginDialog& login);
  void CreateConfiguration();
  void PrepareDatabase();
  // The data folder's SQLite file, created when missing.
  void OpenDatabaseFile();
  // The configured PostgreSQL server, its structure created where missing; raises with the text
  // of the start's error box when it cannot be reached.
  void OpenServerDatabase(const TDatabaseSettings& settings);
  void OpenStoredReport(int32_t reportId, bool forceReadOnly);
  // The storage worker's own connection to the database the start has just opened.
  void OpenStorageWorker(const TDatabaseSettings& settings);
  void CreateReception();
  void CreateSpooler();
  bool SimulatedReadOnly() const;
  // How the storage worker opens its connection to the configured database.
  std::function<void(TSqlConnection&)> StorageOpener(const TDatabaseSettings& settings) const;
  // The database found unusable at the start: storing waits, and the retry looks for it.
  void StartDatabaseRetry(const TDatabaseSettings& settings);
  // A start without the database and without a copy of the user list: background mode when it
  // is available, with a box outside the silent start; the start ends otherwise (with the
  // box). A later login asked for says why it cannot be done yet.
  int StartWithoutUsers(ILoginDialog& login, bool backgroundAvailable, bool silent, bool atStartUp);
  // The status-bar note and the tray notice of a database that cannot take reports.
  void TellDatabaseState();
  // The worker could not open its connection right after the retry found the database (it went
  // away again at once): storing waits again, and the retry looks anew.
  void hndOnStorageNotOpened(const std::string& reason);
  void DisconnectDatabase();
  void StopQuickCheck();

  IAppUi& FUi;
  TAppStartParams FParams;
  std::unique_ptr<TConfiguration> FConfiguration;
  TSqlConnection FsqlLiteConn;
  std::unique_ptr<TSqlQuery> FQuery;
  // The report road's connection and store, on a thread of their own.
  std::unique_ptr<TStorageWorker> FStorage;
  std::unique_ptr<TSuspectList> FSuspects;
  std::unique_ptr<TReportSpooler> FSpooler;
  // Reports the start stored from the spool, for the integrations once they exist.
  std::vector<std::unique_ptr<TCalculating>> FStoredAtStart;
  // What the start found, told once the window is shown.
  bool FDatabaseReadOnly = false;
  // The database was not reached at the start (a server away, a file locked): nothing can be
  // read until the retry hands it over.
  bool FDatabaseAway = false;
  std::string FDatabaseAwayReason;
  std::unique_ptr<TDatabaseRetry> FDatabaseRetry;
  // Calls the storage worker posts back to this object find it gone after FormDestroy.
  TLifeToken FLife;
  bool FDataFolderFull = false;  // the data folder's disk took no data at the start
  TStructureCheck FStructure;    // what the upgrade steps left at the start
  std::filesystem::path FSpoolFolder;
  std::vector<std::filesystem::path> FSpoolFolders;
  std::unique_ptr<TQuickCheck> FQuickCheck;
  std::thread FQuickCheckThread;
  bool FQuickCheckRunning = false;
  std::shared_ptr<TAppCore*> FAlive;
  std::unique_ptr<TdmUsers> FUsers;
  std::unique_ptr<TIntegrations> FIntegrations;
  std::unique_ptr<TReportReception> FReception;
  TAfterCalculating FMethodAfterCalculating;
  TAfterCalculating FReportEditor;
  bool FLockFormAfterCreate = false;
  bool FForceClose = false;
  bool FDestroyed = false;
  bool FLoggingIn = false;
};

}  // namespace vk
