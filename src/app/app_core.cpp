#include "app/app_core.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/integrations.h"
#include "app/reception_ui.h"
#include "app/report_reception.h"
#include "base/ascii_case.h"
#include "base/format.h"
#include "base/log.h"
#include "base/ui_dispatch.h"
#include "config/configuration.h"
#include "config/paths.h"
#include "model/calculating.h"
#include "platform/atomic_file.h"
#include "platform/autorun.h"
#include "platform/program.h"
#include "storage/dao_sqlite.h"
#include "storage/database.h"
#include "storage/pg_backend.h"
#include "storage/report_spool.h"
#include "storage/report_store.h"
#include "storage/suspect_list.h"
#include "update/app_updater.h"
#include "users/rights.h"

namespace vk {

namespace fs = std::filesystem;

namespace {

// Writes the End entry of a timed pair also when the operation leaves by an error, so the
// enclosing pair keeps its own start time.
class TEndEntry {
 public:
  // Keeps the pointer, not a copy, so the source text must outlive the object; a string literal
  // does.
  explicit TEndEntry(const char* source) : FSource(source) {}
  ~TEndEntry() { AddToLog(llEnd, FSource, ""); }

 private:
  const char* FSource;
};

// The server answered but refused the desk (its login, the database's name, the structure):
// nothing a wait would mend.
std::runtime_error ServerStartFailure(const TPgTarget& target, const std::string& answer) {
  AddToLog(llError, "TfrrMain.openDatabase", answer);
  const std::string server = target.host.empty() ? std::string("(gniazdo lokalne)") : target.host;
  return std::runtime_error(
      Format("brak połączenia z bazą danych PostgreSQL „%s” na serwerze %s, port %d. Sprawdź, czy "
             "serwer działa i czy ustawienia w sekcji [DATABASE] są poprawne. Odpowiedź: %s",
             {target.dbname, server, target.port, answer}));
}

// How long the start's statements wait for a lock another program holds on the database file.
constexpr int kStartBusyTimeoutMs = 300;
// How long the start waits for the server when it could start without it.
constexpr std::chrono::milliseconds kStartConnectWait{2000};

constexpr const char* kNoteDatabaseAway =
    "Brak połączenia z bazą danych – raporty są zachowywane lokalnie";
constexpr const char* kNoteDatabaseReadOnly =
    "Baza danych nie pozwala na zapis – raporty są zachowywane lokalnie";
constexpr const char* kTrayDatabaseAway =
    "Brak połączenia z bazą danych. Raporty są odbierane i zachowywane na tym komputerze; "
    "zostaną zapisane w bazie automatycznie, gdy będzie dostępna.";
constexpr const char* kTrayDatabaseReadOnly =
    "Baza danych nie pozwala na zapis. Raporty są odbierane i zachowywane na tym komputerze; "
    "zostaną zapisane w bazie automatycznie, gdy zapis będzie możliwy.";
constexpr const char* kTrayDatabaseBack =
    "Baza danych jest znów dostępna. Zachowane raporty są w niej zapisywane.";

}  // namespace

// Spool folders are not set here; when that list is empty, CreateSpooler picks its own pair.
TAppStartParams TAppStartParams::FromProgram(std::vector<std::string> args) {
  TAppStartParams p;
  p.databaseFile = DatabaseFilePath();
  p.configFile = ConfigFilePath();
  p.programFile = platform::ProgramFilePath();
  p.args = std::move(args);
  return p;
}

bool HasCmdLineSwitch(const std::vector<std::string>& args, const std::string& name,
                      bool slashOnly) {
  const std::string wanted = LowerAscii(name);
  for (const std::string& a : args) {
    if (a.size() < 2) continue;
    if (a[0] != '/' && (slashOnly || a[0] != '-')) continue;
    if (LowerAscii(a.substr(1)) == wanted) return true;
  }
  return false;
}

// Opens nothing yet; the work starts in FormCreate. The window is held by reference and must
// outlive this object.
TAppCore::TAppCore(IAppUi& ui, TAppStartParams params) : FUi(ui), FParams(std::move(params)) {}

// FormDestroy may have run already when the window was destroyed; otherwise the release happens
// here, which also joins the check thread.
TAppCore::~TAppCore() {
  if (!FDestroyed) FormDestroy();
}

void TAppCore::CreateConfiguration() {
  // The configuration falls back to defaults for a file it cannot read; starting on those
  // would let the first save overwrite the operator's file, so the start ends instead.
  bool unreadable = false;
  const int observer = AddLogObserver([&unreadable](int level, const std::string& text) {
    if (level == llError && text.starts_with("TConfiguration.Create")) unreadable = true;
  });
  try {
    FConfiguration = std::make_unique<TConfiguration>(FParams.configFile);
  } catch (...) {
    RemoveLogObserver(observer);
    throw;
  }
  RemoveLogObserver(observer);
  if (unreadable) {
    FConfiguration.reset();
    throw std::runtime_error(
        Format("configuration file \"%s\" cannot be read", {FParams.configFile.string()}));
  }
  FConfiguration->ProtectPlainPasswordsInFile();
}

bool TAppCore::SimulatedReadOnly() const {
  return FParams.databaseReadOnly && FParams.databaseReadOnly();
}

void TAppCore::OpenDatabaseFile() {
  const fs::path& dbPath = FParams.databaseFile;
  const fs::path folder = dbPath.parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
    throw std::runtime_error(Format("data folder \"%s\" cannot be created", {folder.string()}));
  prepareConnection(FsqlLiteConn, dbPath);
  if (!fs::exists(dbPath, ec)) createNewSqlite(FsqlLiteConn);
  // The window is not yet shown, but the start must not stand still for a file another program
  // holds: it goes on without it, and the file is looked for again off this thread. The usual
  // busy time-out comes back once the start's own statements are done (PrepareDatabase).
  openDatabase(FsqlLiteConn, kStartBusyTimeoutMs);
  try {
    // A file that is no database at all (a damaged header) ends the start here, with its
    // reason, rather than somewhere later with a less telling one.
    TSqlQuery probe(FsqlLiteConn);
    probe.Open("SELECT COUNT(*) FROM sqlite_master");
    probe.Close();
  } catch (const ESqlError& e) {
    // Held by another program: the start goes on without it, and it is looked for again.
    if (!e.Busy()) throw;
    AddToLog(llError, "TfrrMain.openDatabase", "database is held by another program: %s",
             {e.what()});
    FDatabaseAway = true;
    FDatabaseAwayReason = e.what();
    prepareConnection(FsqlLiteConn, dbPath);
    return;
  }
  std::string reason;
  const platform::TFolderWrite folderWrite = platform::ProbeFolderWrite(folder, &reason);
  FDataFolderFull = folderWrite == platform::TFolderWrite::kFull;
  const bool simulated = SimulatedReadOnly();
  FDatabaseReadOnly =
      simulated || FsqlLiteConn.IsReadOnly() || folderWrite != platform::TFolderWrite::kWritable;
  if (simulated) FsqlLiteConn.Exec("PRAGMA query_only=1");
  if (FDataFolderFull)
    AddToLog(llError, "TfrrMain.openDatabase", "data folder %s takes no data: %s",
             {PathToUtf8(folder), reason});
  if (FDatabaseReadOnly)
    AddToLog(llError, "TfrrMain.openDatabase", "database cannot be written: %s",
             {PathToUtf8(dbPath)});
}

void TAppCore::OpenServerDatabase(const TDatabaseSettings& settings) {
  const TPgTarget target = PgTargetOf(settings);
  AddToLog(llDebug, "TfrrMain.prepareConnection",
           Format("connection: DriverID=PG\nServer=%s\nPort=%d\nDatabase=%s\nUser_Name=%s",
                  {target.host, target.port, target.dbname, target.user}));
  // Made on a thread of its own: a host that does not answer would otherwise hold the start
  // for the whole connect time-out. With a copy of the user list the desk can start without
  // the server, so it waits only a short while; without one it must have the server's answer.
  std::error_code ec;
  const bool haveCopy = fs::exists(FParams.databaseFile.parent_path() / kUserCacheFileName, ec);
  TReadyAttempt attempt = AttemptReady(
      [target](TSqlConnection& connection) {
        connection.OpenPostgres(target);
        CreatePostgresStructure(connection);
      },
      haveCopy ? std::optional(kStartConnectWait) : std::nullopt);
  try {
    if (attempt.timedOut)
      throw ESqlError(
          Format("no answer within %d ms", {static_cast<int64_t>(kStartConnectWait.count())}), 1,
          true);
    if (attempt.error) std::rethrow_exception(attempt.error);
    FsqlLiteConn.TakeOver(*attempt.connection);
    // The same read-only start as with a file: nothing this run does may write.
    if (SimulatedReadOnly()) FsqlLiteConn.Exec("SET default_transaction_read_only = on");
    AddToLog(llInfo, "TfrrMain.openDatabase", "connection to database was opened");
  } catch (const ESqlError& e) {
    if (!e.ConnectionLost()) throw ServerStartFailure(target, e.what());
    // The server is away (not refusing): the desk starts without it, receives into the outbox
    // and connects once the server answers.
    AddToLog(llError, "TfrrMain.openDatabase", "database server not reached: %s", {e.what()});
    FsqlLiteConn.Close();
    FDatabaseAway = true;
    FDatabaseAwayReason = e.what();
    return;
  } catch (const std::exception& e) {
    throw ServerStartFailure(target, e.what());
  }
  FDatabaseReadOnly = SimulatedReadOnly();
}

TAppCore::TConnectionOpener TAppCore::OwnConnectionOpener() const {
  const bool readOnly = FDatabaseReadOnly;
  if (!FsqlLiteConn.IsPostgres()) {
    return [file = FsqlLiteConn.File(), readOnly](TSqlConnection& connection) {
      if (readOnly) {
        connection.OpenReadOnly(file);
      } else {
        connection.Open(file);
      }
    };
  }
  return [target = PgTargetOf(FConfiguration->DatabaseSettings()),
          readOnly](TSqlConnection& connection) {
    connection.OpenPostgres(target);
    if (readOnly) connection.Exec("SET default_transaction_read_only = on");
  };
}

void TAppCore::PrepareDatabase() {
  const TDatabaseSettings settings = FConfiguration->DatabaseSettings();
  if (!settings.engineError.empty()) {
    throw std::runtime_error(Format(
        "nieznany rodzaj bazy danych „%s” w ustawieniu [DATABASE] engine (dozwolone: sqlite, "
        "postgresql)",
        {settings.engineError}));
  }
  if (settings.postgres) {
    OpenServerDatabase(settings);
  } else {
    OpenDatabaseFile();
  }
  FQuery = std::make_unique<TSqlQuery>(FsqlLiteConn);
  if (!FDatabaseAway) {
    // Nothing else reads or writes the database until the steps are through.
    FUi.RunLongWork("Indeksowanie numerów seryjnych…", [this](const IAppUi::TLongWorkProgress& p) {
      FStructure = checkDatabaseStructure(*FQuery, p);
    });
  }
  OpenStorageWorker(settings);
  if (!FStructure.readyForStoring) {
    // Tried again before every store until it goes through: a database held by another
    // program during the start must not keep every report out for the rest of the run.
    TSqlQuery* query = &FStorage->Query();
    FStorage->Store().SetStructureRepair([query] {
      try {
        EnsureStoringStructure(*query);
        AddToLog(llInfo, "TfrrMain.checkDatabaseStructure", "upgrade steps completed");
        return true;
      } catch (const std::exception& e) {
        // Tried again with every store, and stores follow what the line sends.
        AddPeerLog(llWarning, "TfrrMain.checkDatabaseStructure", e.what());
        return false;
      }
    });
  }
  FSuspects = std::make_unique<TSuspectList>(FsqlLiteConn);
  if (!FDatabaseAway) {
    try {
      // Now, while nothing waits for it: the check of each received report then needs no
      // database at all.
      FSuspects->Load();
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.PrepareDatabase", "suspect list cannot be read: %s", {e.what()});
    }
  }
  FsqlLiteConn.SetBusyTimeout(kDefaultBusyTimeoutMs);
  // A server that breaks off later is asked off the user-interface thread before a retry, also
  // when the start had no connection to learn it from.
  if (settings.postgres && !FParams.spooler.probe)
    FParams.spooler.probe = [target = PgTargetOf(settings)] { return PgServerAnswers(target); };
  CreateSpooler();
  if (FDatabaseAway || FDatabaseReadOnly) StartDatabaseRetry(settings);
  // Reports left from the last run go first of all, before anything new can arrive; the
  // integrations, made only after the login, get them then.
  FSpooler->SetOnStored([this](const TCalculating&, const TSpoolEntry& entry) {
    if (entry.ForwardWhenStored())
      FStoredAtStart.push_back(ReportFromJson(entry.ForwardedDocument()));
  });
  ParseKeptTexts(*FSpooler, *FConfiguration);
  // The collector stays until the reception takes the event over: an answer of the worker that
  // comes after the wait still belongs to the start.
  FSpooler->StorePending();
}

std::function<void(TSqlConnection&)> TAppCore::StorageOpener(
    const TDatabaseSettings& settings) const {
  // Asked when the connection is made: a retry's connection after the start is writable.
  std::function<bool()> simulated = FParams.databaseReadOnly;
  auto readOnly = [simulated] { return simulated && simulated(); };
  if (settings.postgres) {
    TPgTarget target = PgTargetOf(settings);
    target.statementTimeoutMs = kWorkerStatementTimeoutMs;
    target.lockTimeoutMs = kWorkerLockTimeoutMs;
    return [target, readOnly](TSqlConnection& connection) {
      connection.OpenPostgres(target);
      if (readOnly()) connection.Exec("SET default_transaction_read_only = on");
    };
  }
  return [file = FParams.databaseFile, readOnly](TSqlConnection& connection) {
    connection.Open(file);
    ApplyDurableSettings(connection);
    if (readOnly()) connection.Exec("PRAGMA query_only=1");
  };
}

void TAppCore::OpenStorageWorker(const TDatabaseSettings& settings) {
  FStorage = std::make_unique<TStorageWorker>();
  // Not reached at the start: the worker's store stands on a closed connection until the
  // retry has found the database (hndOnDatabaseReady), and nothing is stored meanwhile.
  if (FDatabaseAway) {
    FStorage->Open([](TSqlConnection&) {});
    return;
  }
  FStorage->Open(StorageOpener(settings));
}

void TAppCore::StartDatabaseRetry(const TDatabaseSettings& settings) {
  FSpooler->PauseStoring(FDatabaseAway ? FDatabaseAwayReason
                                       : std::string("database cannot be written"));
  TDatabaseRetry::TConnect connect;
  std::function<bool()> readOnly = FParams.databaseReadOnly;
  auto refuseSimulated = [readOnly] {
    if (readOnly && readOnly()) throw std::runtime_error("database cannot be written");
  };
  if (settings.postgres) {
    connect = [target = PgTargetOf(settings), refuseSimulated](TSqlConnection& connection) {
      refuseSimulated();
      OpenReadyServer(connection, target);
    };
  } else {
    connect = [file = FParams.databaseFile, refuseSimulated](TSqlConnection& connection) {
      refuseSimulated();
      OpenReadyFile(connection, file);
    };
  }
  FDatabaseRetry = std::make_unique<TDatabaseRetry>(
      std::move(connect),
      [this](std::unique_ptr<TSqlConnection> connection) {
        hndOnDatabaseReady(std::move(connection));
      },
      FParams.databaseRetry);
}

void TAppCore::hndOnDatabaseReady(std::unique_ptr<TSqlConnection> connection) {
  AddToLog(llInfo, "TfrrMain.openDatabase", "database ready, waiting reports are stored now");
  // The list reads through the connection that is replaced now.
  FUi.CloseReportList();
  if (FQuery) FQuery->Close();
  FsqlLiteConn.TakeOver(*connection);
  FDatabaseRetry.reset();
  // The worker makes its own connection anew, on its thread: the stores that follow are queued
  // behind it. The retry made the steps that storing needs.
  FStorage->Thread().Post([this, storage = FStorage.get(), alive = FLife.Watch(),
                           open = StorageOpener(FConfiguration->DatabaseSettings())] {
    storage->Store().SetStructureRepair(nullptr);
    try {
      storage->Connection().Close();
      open(storage->Connection());
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.openDatabase", "storage connection not opened: %s", {e.what()});
      PostIfAlive(alive, [this, reason = std::string(e.what())] { hndOnStorageNotOpened(reason); });
    }
  });
  FDatabaseAway = false;
  FDatabaseReadOnly = false;
  FDataFolderFull = false;
  FStructure = TStructureCheck{};
  try {
    FSuspects->Load();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.PrepareDatabase", "suspect list cannot be read: %s", {e.what()});
  }
  if (FUsers) {
    try {
      FUsers->DatabaseBack();
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.openDatabase", "users not read: %s", {e.what()});
    }
  }
  TellDatabaseState();
  FSpooler->ResumeStoring();
  if (LoggedIn()) FUi.OpenReportList();
}

void TAppCore::hndOnStorageNotOpened(const std::string& reason) {
  if (FDatabaseRetry || !FSpooler) return;
  FDatabaseAway = true;
  FDatabaseAwayReason = reason;
  StartDatabaseRetry(FConfiguration->DatabaseSettings());
  TellDatabaseState();
}

void TAppCore::TellDatabaseState() {
  if (!FReception) return;
  if (FDatabaseAway || FDatabaseReadOnly) {
    FReception->ShowDatabaseAway(FDatabaseAway ? kNoteDatabaseAway : kNoteDatabaseReadOnly,
                                 FDatabaseAway ? kTrayDatabaseAway : kTrayDatabaseReadOnly);
  } else {
    FReception->ShowDatabaseBack(kTrayDatabaseBack);
  }
}

void TAppCore::CreateSpooler() {
  std::vector<fs::path> folders = FParams.spoolFolders;
  if (folders.empty()) folders = {FParams.databaseFile.parent_path() / "spool", UserSpoolFolder()};
  auto spool = std::make_unique<TFileReportSpool>(folders);
  FSpoolFolder = spool->ProbeWritableFolder();
  if (FSpoolFolder.empty()) {
    AddToLog(llError, "TfrrMain.CreateSpooler", "no spool folder can be written: %s",
             {PathToUtf8(folders.front())});
  } else if (FSpoolFolder != folders.front()) {
    AddToLog(llWarning, "TfrrMain.CreateSpooler", "received reports are kept in %s",
             {PathToUtf8(FSpoolFolder)});
  }
  FSpoolFolders = folders;
  TSpoolerOptions options = FParams.spooler;
  options.worker = &FStorage->Thread();
  FSpooler = std::make_unique<TReportSpooler>(std::move(spool), FStorage->Store(),
                                              FStorage->Connection(), options);
}

// A full stop is added after the reason, so the reason should come without one. An empty log path
// is replaced by a note that the log is unavailable.
std::string TAppCore::StartFailureMessage(const std::string& reason) {
  const fs::path log = CurrentLogFile();
  return "Nie można uruchomić programu: " + reason + ".\r\nSzczegóły zapisano w dzienniku: " +
         (log.empty() ? std::string("(dziennik nie jest dostępny)") : PathToUtf8(log));
}

void TAppCore::AfterWindowShown() {
  const TPgConnection* server = FsqlLiteConn.Postgres();
  const std::string db = server ? server->Target().dbname + " (" + server->Target().host + ")"
                                : PathToUtf8(FParams.databaseFile);
  const std::string spool =
      FSpoolFolder.empty() ? std::string("(pamięć programu)") : PathToUtf8(FSpoolFolder);
  if (FDataFolderFull) {
    FUi.ShowMessage(TMsgKind::Error,
                    "Na dysku z folderem danych „" +
                        PathToUtf8(FParams.databaseFile.parent_path()) +
                        "” brakuje wolnego miejsca: odebrane raporty nie mogą zostać zapisane w "
                        "bazie danych. Raporty są zachowywane w folderze „" +
                        spool +
                        "” i zostaną zapisane automatycznie, gdy zapis będzie możliwy.\r\nZwolnij "
                        "miejsce na dysku.",
                    TMsgButtons::Ok, TMsgAnswer::Ok);
  } else if (FDatabaseReadOnly) {
    FUi.ShowMessage(TMsgKind::Error,
                    "Baza danych „" + db +
                        "” jest tylko do odczytu: odebrane raporty nie mogą "
                        "zostać w niej zapisane. Raporty są zachowywane w folderze „" +
                        spool +
                        "” i zostaną zapisane automatycznie, gdy zapis będzie możliwy.\r\nSprawdź "
                        "uprawnienia do pliku bazy i jego folderu oraz wolne miejsce na dysku.",
                    TMsgButtons::Ok, TMsgAnswer::Ok);
  } else if (!FStructure.readyForStoring && !FStructure.damaged) {
    FUi.ShowMessage(TMsgKind::Error,
                    "Nie udało się przygotować bazy danych „" + db + "” do zapisu raportów (krok " +
                        std::to_string(FStructure.failedStep) + ": " +
                        FStructure.failure.substr(0, 300) +
                        "). Odebrane raporty są zachowywane w folderze „" + spool +
                        "”; przygotowanie i zapis zostaną ponowione automatycznie.",
                    TMsgButtons::Ok, TMsgAnswer::Ok);
  } else if (!FSpoolFolders.empty() && FSpoolFolder != FSpoolFolders.front()) {
    FUi.ShowMessage(
        TMsgKind::Warning,
        "Folder „" + PathToUtf8(FSpoolFolders.front()) +
            "” nie pozwala na zapis. "
            "Odebrane raporty są do czasu zapisania w bazie danych zachowywane w folderze "
            "„" +
            spool + "”.",
        TMsgButtons::Ok, TMsgAnswer::Ok);
  }
  // The server checks its own files; only a database file is checked here.
  if (FQuickCheckThread.joinable() || !FsqlLiteConn.IsOpen() || FsqlLiteConn.IsPostgres()) return;
  FAlive = std::make_shared<TAppCore*>(this);
  FQuickCheck = std::make_unique<TQuickCheck>();
  FQuickCheckRunning = true;
  std::weak_ptr<TAppCore*> alive = FAlive;
  FQuickCheckThread = std::thread([check = FQuickCheck.get(), file = FParams.databaseFile, alive] {
    std::string result = check->Run(file);
    IUiDispatcher* dispatcher = UiDispatcher();
    if (dispatcher) {
      dispatcher->Post([alive, result] {
        if (const auto self = alive.lock()) (*self)->hndOnQuickCheck(result);
      });
    }
  });
}

void TAppCore::hndOnQuickCheck(const std::string& result) {
  FQuickCheckRunning = false;
  // Posting the result is the last thing the thread does, so this join waits very briefly. It also
  // lets a later check start.
  if (FQuickCheckThread.joinable()) FQuickCheckThread.join();
  // An empty result is neither a pass nor damage, so nothing is logged or shown.
  if (result.empty()) return;
  if (result == "ok") {
    AddToLog(llInfo, "TfrrMain.quickCheck", "database integrity: ok");
    return;
  }
  AddToLog(llError, "TfrrMain.quickCheck", "database integrity: %s", {result});
  // The window gets at most the first 300 bytes of the result, since a damaged file can produce a
  // long list; the log entry above has it all.
  FUi.ShowMessage(TMsgKind::Error,
                  "Plik bazy danych „" + PathToUtf8(FParams.databaseFile) + "” jest uszkodzony (" +
                      result.substr(0, 300) +
                      ").\r\nDalsza praca na uszkodzonej bazie grozi utratą danych. Zamknij "
                      "program, zachowaj kopię pliku bazy i przywróć bazę z kopii zapasowej albo "
                      "skontaktuj się z serwisem. Raporty, których nie uda się zapisać w bazie, "
                      "są zachowywane i zostaną zapisane automatycznie.",
                  TMsgButtons::Ok, TMsgAnswer::Ok);
}

// The interrupt comes before the join, which would otherwise wait for the whole check. The token
// goes last, which disarms a result already posted. Calling this with no check started, or twice,
// does no harm.
void TAppCore::StopQuickCheck() {
  if (FQuickCheck) FQuickCheck->Interrupt();
  if (FQuickCheckThread.joinable()) FQuickCheckThread.join();
  FQuickCheckRunning = false;
  FAlive.reset();
}

bool TAppCore::FormCreate() {
  AddToLog(llBegin, "TfrrMain.FormCreate", "");
  bool started = false;
  try {
    FUi.PrepareWindow();
    FUi.ApplyRights(kNoGroup);
    CreateConfiguration();
    FUi.AddIntegrationMenuEntry();
    AddToLog(llDebug, "TfrrMain.FormCreate", "configuration was creared");
    PrepareDatabase();
    FUsers = std::make_unique<TdmUsers>(*FQuery, FParams.sidSource);
    FUsers->SetCacheFile(FParams.databaseFile.parent_path() / kUserCacheFileName);
    if (FDatabaseAway) {
      FUsers->InitFromCache();
    } else {
      FUsers->Init();
    }
    AddToLog(llDebug, "TfrrMain.FormCreate", "users module was created and init");
    CreateReception();
    if (FDatabaseAway || FDatabaseReadOnly) TellDatabaseState();
  } catch (const std::exception& e) {
    hndOnException(e.what());
    // The program must not just vanish: the cashier learns why and where to look.
    FUi.ShowMessage(TMsgKind::Error, StartFailureMessage(e.what()), TMsgButtons::Ok,
                    TMsgAnswer::Ok);
    EndProgram();
    AddToLog(llEnd, "TfrrMain.FormCreate", "");
    return false;
  }
  try {
    const int outcome = doLogin(true);
    FLockFormAfterCreate = outcome == kLoginBackground;
    started = outcome != kLoginNobody;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.FormCreate login module", e.what());
    EndProgram();
    AddToLog(llEnd, "TfrrMain.FormCreate", "");
    return false;
  }
  FUi.SetVersionText("v. " + platform::ProgramVersion());
  AddToLog(llEnd, "TfrrMain.FormCreate", "");
  return started;
}

// The FLoggingIn test is needed because logout does not clear the current user before the dialog
// opens; without it the person who has just left would still count as logged in.
bool TAppCore::LoggedIn() const {
  return !FLoggingIn && FUsers && FUsers->CurrentUserId() != kNoUserId;
}

// A cancel at the very first start may be a slip of the Escape key: the program asks before it
// ends, and "Nie" brings the window back with what was typed.
bool TAppCore::CreateFirstAdministrator(ILoginDialog& login) {
  while (!login.Execute()) {
    if (FUi.ShowMessage(TMsgKind::Confirmation, kNoFirstAdministratorQuestion, TMsgButtons::YesNo,
                        TMsgAnswer::No) == TMsgAnswer::Yes)
      return false;
  }
  return true;
}

int TAppCore::doLogin(bool atStartUp, bool cancelKeepsBackground) {
  AddToLog(llBegin, "TfrrMain.doLogin", "");
  TEndEntry end("TfrrMain.doLogin");
  struct TLoggingIn {
    bool& flag;
    explicit TLoggingIn(bool& f) : flag(f) { flag = true; }
    ~TLoggingIn() { flag = false; }
  } loggingIn(FLoggingIn);
  int result = kLoginNobody;
  std::unique_ptr<ILoginDialog> login = FUi.CreateLoginDialog();
  if (!login) throw std::runtime_error("login window is not available");

  TLoginCallbacks callbacks;
  callbacks.OnNeedUsersBaseList = [this] { return FUsers->hndOnNeedUsersBaseList(); };
  callbacks.OnPasswordVerify = [this](int32_t id, const std::string& pswd) {
    return FUsers->Login(id, pswd);
  };
  bool backgroundAvailable = false;
  if (FConfiguration->BackgroundModeEnabled()) {
    callbacks.OnBackgroundMode = [this](bool enable) { return hndOnBackgroundMode(enable); };
    AddToLog(llDebug, "TfrrMain.doLogin", "background mode available, attached event");
    backgroundAvailable = true;
  }
  const bool showSoftNetId = FConfiguration->SoftNetUserIdEnabled();
  const bool silent = atStartUp && HasCmdLineSwitch(FParams.args, "silent");
  if (FUsers->UserCount() == 0 && FDatabaseAway)
    return StartWithoutUsers(*login, backgroundAvailable, silent, atStartUp);
  if (FUsers->UserCount() > 0) {
    AddToLog(llDebug, "TfrrMain.doLogin", "user(s) found, preparing login form");
    login->SetCallbacks(callbacks);
  } else {
    AddToLog(llDebug, "TfrrMain.doLogin", "users not found, preparing add new user form");
    callbacks.OnNeedGroupsList = [this] { return FUsers->hndOnNeedGroupsList(); };
    callbacks.OnAddNewUser = [this](const TUser* user) { return FUsers->hndOnAddNewUser(user); };
    login->SetCallbacks(callbacks);
    login->SetFormMode(lmAddAdmin, showSoftNetId);
    if (!CreateFirstAdministrator(*login))
      throw std::runtime_error("Can not create start administrator account.");
    FUi.ShowMessage(TMsgKind::Confirmation, "Dodano nowego użytkownika, nastąpi logowanie",
                    TMsgButtons::Ok, TMsgAnswer::Ok);
  }
  login->SetFormMode(lmLoginUser, showSoftNetId);

  if (silent) {
    AddToLog(llInfo, "TfrrMain.doLogin", "run with silent parameter");
    if (backgroundAvailable) {
      login->StartBackgroundModeQuietly();
      AddToLog(llDebug, "TfrrMain.doLogin", "execute background mode");
      return kLoginBackground;
    }
    AddToLog(llDebug, "TfrrMain.doLogin", "... silent parameter ignored");
    FUi.ShowMessage(TMsgKind::Warning,
                    "Tryb automatycznego uruchomienia w tle jest wyłączony w konfiguracji "
                    "aplikacji.",
                    TMsgButtons::Ok, TMsgAnswer::Ok);
  }

  if (atStartUp && FConfiguration->SIDLoginEnabled() && FUsers->TryWindowsIntegratedLogin()) {
    AddToLog(
        llInfo, "TfrrMain.doLogin",
        "login ok by windows integrated account, user:" + std::to_string(FUsers->CurrentUserId()));
    doAfterLogin();
    result = kLoginUser;
  } else if (!login->Execute()) {
    if (cancelKeepsBackground) {
      AddToLog(llInfo, "TfrrMain.doLogin", "login aborted - background mode goes on");
      return kLoginBackground;
    }
    AddToLog(llInfo, "TfrrMain.doLogin", "login aborted - close application");
    EndProgram();
  } else {
    AddToLog(llInfo, "TfrrMain.doLogin",
             "login ok, user:" + std::to_string(FUsers->CurrentUserId()));
    doAfterLogin();
    result = kLoginUser;
  }
  return result;
}

int TAppCore::StartWithoutUsers(ILoginDialog& login, bool backgroundAvailable, bool silent,
                                bool atStartUp) {
  constexpr const char* kLaterLogin =
      "Brak połączenia z bazą danych, a na tym komputerze nie ma jeszcze zachowanej listy "
      "użytkowników. Program odbiera raporty w tle i zachowuje je lokalnie; logowanie będzie "
      "możliwe, gdy baza danych będzie dostępna.";
  if (!atStartUp) {
    FUi.ShowMessage(TMsgKind::Warning, kLaterLogin, TMsgButtons::Ok, TMsgAnswer::Ok);
    return kLoginBackground;
  }
  // Nobody can be checked: no copy of the user list was kept here yet. Reception in the
  // background needs no login.
  if (!backgroundAvailable) {
    const std::string reason =
        "brak połączenia z bazą danych i brak zachowanej na tym komputerze listy użytkowników (" +
        FDatabaseAwayReason + ")";
    FUi.ShowMessage(TMsgKind::Error, StartFailureMessage(reason), TMsgButtons::Ok, TMsgAnswer::Ok);
    throw std::runtime_error(reason);
  }
  AddToLog(llWarning, "TfrrMain.doLogin",
           "database not reached and no copy of the user list: background mode only");
  TLoginCallbacks callbacks;
  callbacks.OnBackgroundMode = [this](bool enable) { return hndOnBackgroundMode(enable); };
  login.SetCallbacks(callbacks);
  login.StartBackgroundModeQuietly();
  if (!silent) FUi.ShowMessage(TMsgKind::Warning, kLaterLogin, TMsgButtons::Ok, TMsgAnswer::Ok);
  return kLoginBackground;
}

void TAppCore::doAfterLogin() {
  try {
    FUi.SetLockedMode(false);
    const TUser* user = FUsers->CurrentUser();
    if (!user) throw std::runtime_error("nobody is logged in");
    if (FConfiguration->SoftNetUserIdEnabled() && !user->softnetId.empty())
      FConfiguration->SetSoftNetLastUserId(user->softnetId);
    FMethodAfterCalculating = [this](const std::string& document, bool readOnly) {
      return EditAndSaveReport(document, readOnly);
    };
    if (FReception) FReception->SetAfterReportHandler(TAfterReport::Editor);
    FUi.SetUserText(
        Format("%s: %s %s", {FUsers->GroupIdToName(user->idGroup), user->name, user->surname}));
    FUi.ApplyRights(user->idGroup);
    FUi.SetAutorunChecked(getAutorunBackgroundMode());
    FUi.OpenReportList();
    prepareDefaultDevice();
    if (FConfiguration->SIDLoginEnabled()) FUi.SetSidLoginChecked(FUsers->LinkedAccountActive());
    // Reports the program ended on with their editor open wait for this cashier.
    if (FReception) FReception->ScheduleReopenUnconfirmed();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.doAfterLogin", e.what());
  }
}

void TAppCore::logout() {
  // The NOE server is the one service a logout stops; the device, the after-report handler and
  // the other integrations stay until the next login replaces them.
  if (FIntegrations) FIntegrations->StopNovumServerAtLogout();
  // Nor is a lost serial line reopened for a cashier who has left; the next login does that.
  if (FReception) FReception->StopLineRetries();
  try {
    // Nothing the user who left could see stays within reach until the next login.
    FUi.ApplyRights(kNoGroup);
    FUi.HideMainWindow();
    // The list and the name of the user who left go with the window.
    FUi.CloseReportList();
    if (doLogin(false) == kLoginUser) FUi.ShowMainWindow();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.logout login module", e.what());
    EndProgram();
  }
}

// The flag is set before termination is requested, so FormClose does not ask the user whether to
// close.
void TAppCore::EndProgram() {
  FForceClose = true;
  DisconnectDatabase();
  FUi.RequestTerminate();
}

void TAppCore::PrepareToClose() {
  AddToLog(llInfo, "TfrrMain.prepareToClose", "the program is ending");
  // The session's end closes the windows next: a closing question then would hold the log-off
  // until the system gives up on the program.
  FForceClose = true;
  if (FReception) FReception->PrepareToClose();
}

// The query is closed before its connection. The objects themselves stay until FormDestroy, and a
// second call is harmless.
void TAppCore::DisconnectDatabase() {
  FUi.CloseReportList();
  if (FQuery) FQuery->Close();
  if (FsqlLiteConn.IsOpen()) FsqlLiteConn.Close();
}

// True lets the window close; false means it was hidden and the program keeps running in the tray.
bool TAppCore::FormClose() {
  if (FForceClose) {
    DisconnectDatabase();
    return true;
  }
  const TMsgAnswer answer = FUi.ShowMessage(
      TMsgKind::Information,
      "Czy zamknąć program?\r\nWybierz „Nie”, aby pozostawić program uruchomiony i ukryć go w "
      "zasobniku systemowym.",
      TMsgButtons::YesNo, TMsgAnswer::Yes);
  if (answer == TMsgAnswer::Yes) {
    DisconnectDatabase();
    return true;
  }
  FUi.HideMainWindow();
  return false;
}

void TAppCore::FormDestroy() {
  if (FDestroyed) return;
  FDestroyed = true;
  FLife.End();
  FDatabaseRetry.reset();
  StopQuickCheck();
  // The SoftNet export, the NOE server, the device controller and the defBank client are
  // released in this order, before the configuration they were made from.
  if (FIntegrations) {
    FIntegrations->ReleaseSoftNetController();
    FIntegrations->ReleaseNovumServer();
  }
  if (FReception) FReception->ReleaseDevController();
  if (FIntegrations) FIntegrations->ReleaseDefbankController();
  FReception.reset();
  FIntegrations.reset();
  FMethodAfterCalculating = nullptr;
  FConfiguration.reset();
  FUsers.reset();
  FSpooler.reset();
  FStorage.reset();
  FSuspects.reset();
  FQuery.reset();
  FsqlLiteConn.Close();
}

void TAppCore::hndOnException(const std::string& message) {
  AddToLog(llError, "TfrrMain.hndOnException", message);
}

void TAppCore::ShowUpdatedMessageIfAsked() {
  if (!HasUpdatedSwitch(FParams.args)) return;
  FUi.ShowMessage(TMsgKind::Information, UpdatedMessage(platform::ProgramVersion()),
                  TMsgButtons::Ok, TMsgAnswer::Ok);
}

void TAppCore::acLogout() {
  const TMsgAnswer answer =
      FUi.ShowMessage(TMsgKind::Information,
                      "Nastąpi wylogowanie użytkownika i zatrzymanie powiązanych usług "
                      "działających w tle. Czy wylogować?",
                      TMsgButtons::YesNo, TMsgAnswer::Yes);
  if (answer == TMsgAnswer::Yes) logout();
}

void TAppCore::acLockedWindowClick() {
  // Somebody logged in has a window to log out from; the lock is background mode's alone.
  if (FUsers && FUsers->CurrentUserId() != kNoUserId) {
    acLogout();
    return;
  }
  const TMsgAnswer answer = FUi.ShowMessage(TMsgKind::Information, kMsgLockedWindowLogin,
                                            TMsgButtons::YesNo, TMsgAnswer::Yes);
  if (answer != TMsgAnswer::Yes) return;
  try {
    FUi.HideMainWindow();
    if (doLogin(false, true) == kLoginUser) {
      FUi.ShowMainWindow();
    } else {
      FUi.SetLockedMode(true);
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.logout login module", e.what());
    EndProgram();
  }
}

int32_t TAppCore::RightsGroup() const {
  if (!LoggedIn()) return kNoGroup;
  const TUser* user = FUsers->CurrentUser();
  return user ? user->idGroup : kNoGroup;
}

bool TAppCore::Allowed(TRight right) const {
  return HasRight(RightsGroup(), right);
}

void TAppCore::acChangePassword() {
  if (!Allowed(TRight::ChangeOwnPassword)) return;
  try {
    std::unique_ptr<IPasswordDialog> dialog = FUi.CreatePasswordDialog();
    if (!dialog) return;
    const TUser* user = FUsers->CurrentUser();
    const std::string account = user->name + " " + user->surname;
    TdmUsers* users = FUsers.get();
    const bool changed = dialog->Execute(
        true, account, [users](const std::string& oldPassword, const std::string& newPassword) {
          switch (users->ChangeOwnPassword(oldPassword, newPassword)) {
            case TPasswordChange::Done:
              return std::string();
            case TPasswordChange::WrongOldPassword:
              return std::string("Obecne hasło jest nieprawidłowe");
            case TPasswordChange::Refused:
              break;
          }
          return std::string("Nie udało się zmienić hasła");
        });
    if (changed)
      FUi.ShowMessage(TMsgKind::Information, "Hasło zostało zmienione", TMsgButtons::Ok,
                      TMsgAnswer::Ok);
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.acChangePasswordExecute", e.what());
  }
}

void TAppCore::actUserMgr() {
  if (Allowed(TRight::UserManagement)) {
    if (!FUi.ShowUserManagement())
      AddToLog(llWarning, "TfrrMain.actUserMgrExecute", "user management is not available");
    return;
  }
  FUi.ShowMessage(TMsgKind::Error, "Brak uprawnień do zarządzania użytkownikami", TMsgButtons::Ok,
                  TMsgAnswer::Ok);
}

// The argument is the state before the click: true unlinks the Windows account, false links it
// after a question. A result of 0 counts as success, so unlinking with 0 gives false and linking
// with 0 gives true. A refusal or an exception leaves the mark as it was.
bool TAppCore::acIntegratedSIDLogin(bool checked) {
  try {
    if (checked) {
      checked = FUsers->SaveWindowsSIDForCurrentUser(false) != 0;
      AddToLog(llDebug, "TfrrMain.acIntegratedSIDLoginExecute", "disabled SID login");
    } else {
      const TMsgAnswer answer = FUi.ShowMessage(TMsgKind::Confirmation, kMsgLinkAccount,
                                                TMsgButtons::YesNo, TMsgAnswer::Yes);
      if (answer == TMsgAnswer::Yes) {
        checked = FUsers->SaveWindowsSIDForCurrentUser(true) == 0;
        AddToLog(llDebug, "TfrrMain.acIntegratedSIDLoginExecute",
                 "ebabled SID login for current logged user");
      }
    }
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.acIntegratedSIDLoginExecute", e.what());
  }
  FUi.SetSidLoginChecked(checked);
  return checked;
}

// The menu mark changes after the system setting has been written; if that throws, the mark stays
// and false is returned.
bool TAppCore::setAutorunBackgroundMode(bool enable) {
  try {
    platform::SetAutorun(enable, FParams.programFile);
    FUi.SetAutorunChecked(enable);
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.setAutorunBackgroundMode", e.what());
    return false;
  }
}

bool TAppCore::getAutorunBackgroundMode() {
  try {
    return platform::AutorunExists();
  } catch (const std::exception& e) {
    AddToLog(llError, "TfrrMain.getAutorunBackgroundMode", e.what());
    return false;
  }
}

bool TAppCore::acAutorunBackgroundMode(bool checked) {
  setAutorunBackgroundMode(!checked);
  const bool now = getAutorunBackgroundMode();
  FUi.SetAutorunChecked(now);
  // Said now, not at the next logon, where the program would simply ask for a login.
  if (now && !checked && FConfiguration && !FConfiguration->BackgroundModeEnabled())
    FUi.ShowMessage(TMsgKind::Warning, kAutorunWithoutBackgroundMode, TMsgButtons::Ok,
                    TMsgAnswer::Ok);
  return now;
}

std::vector<std::vector<std::string>> TAppCore::OutboxListRows() {
  std::vector<std::vector<std::string>> rows;
  if (!FSpooler) return rows;
  for (const TSpoolEntry& entry : FSpooler->Waiting()) {
    try {
      std::string name;
      // The names as loaded at the login: the database may be out of reach right now.
      const TUser* user = FUsers ? FUsers->CurrentUser() : nullptr;
      if (user && user->id == entry.userId) name = user->name + " " + user->surname;
      rows.push_back(
          OutboxListRow(entry, name, FStorage ? FStorage->Store().Workstation() : std::string()));
    } catch (const std::exception& e) {
      AddToLog(llError, "TfrrMain.OutboxListRows", e.what());
    }
  }
  return rows;
}

void TAppCore::ReportListRead() {
  if (FSpooler) FSpooler->ConnectionAnswered();
}

bool TAppCore::DatabaseAway() const {
  return FDatabaseAway || (FSpooler && FSpooler->ServerAway());
}

void TAppCore::dbgReportCellDblClick(const std::string& firstCell) {
  try {
    if (firstCell.empty()) return;
    int32_t id = 0;
    const char* first = firstCell.data();
    const char* last = first + firstCell.size();
    auto [ptr, ec] = std::from_chars(first, last, id);
    // The whole cell must be a number: "12" opens report 12, "12a" stops at the letter and is
    // refused, and "99999999999" is out of range for 32 bits.
    if (ec != std::errc() || ptr != last) {
      AddToLog(llWarning, "TfrrMain.dbgReportCellDblClick", "\"%s\" is not valid report id",
               {firstCell});
      return;
    }
    OpenStoredReport(id, false);
  } catch (const std::exception& e) {
    // An error may have left the shared query open, and the next user of it needs it closed.
    if (FQuery) FQuery->Close();
    AddToLog(llError, "TfrrMain.dbgReportCellDblClick", e.what());
  }
}

void TAppCore::OpenReportReadOnly(int32_t reportId) {
  try {
    OpenStoredReport(reportId, true);
  } catch (const std::exception& e) {
    if (FQuery) FQuery->Close();
    AddToLog(llError, "TfrrMain.OpenReportReadOnly", e.what());
  }
}

bool TAppCore::CanManageSuspectList() const {
  return Allowed(TRight::SuspectList);
}

int32_t TAppCore::SerialSearchUserFilter() const {
  if (!Allowed(TRight::SerialSearch)) return 0;
  return Allowed(TRight::SerialSearchAll) ? -1 : FUsers->CurrentUserId();
}

void TAppCore::OpenStoredReport(int32_t reportId, bool forceReadOnly) {
  if (!Allowed(TRight::ViewReportList)) {
    AddToLog(llWarning, "TfrrMain.dbgReportCellDblClick", "nobody is logged in");
    return;
  }
  std::string data;
  FQuery->Open(TDaoSqlite::getReportDetails(), {int64_t{reportId}});
  if (!FQuery->Eof()) data = FQuery->AsString(FQuery->FieldIndex("data"));
  FQuery->Close();
  if (data.empty()) {
    AddToLog(llWarning, "TfrrMain.dbgReportCellDblClick", "Report data is empty");
    return;
  }
  const bool readOnly = forceReadOnly || !Allowed(TRight::EditStoredReport);
  if (EditAndSaveReport(data, readOnly)) FUi.OpenReportList();
}

// Switches both the device and the handler for finished reports. With a reception present, the
// device part is left to it and its result is returned; the handler here follows the enable
// argument.
bool TAppCore::hndOnBackgroundMode(bool enable) {
  if (FReception) {
    const bool result = FReception->hndOnBackgroundMode(enable);
    if (enable) {
      FMethodAfterCalculating = [this](const std::string& document, bool readOnly) {
        return EditAndSaveReportInBackground(document, readOnly);
      };
    } else {
      FMethodAfterCalculating = nullptr;
    }
    return result;
  }
  if (!enable) {
    FMethodAfterCalculating = nullptr;
    AddToLog(llDebug, "TfrrMain.hndOnBackgroundMode",
             "run in background mode: stop and destroy controller");
    return true;
  }
  FMethodAfterCalculating = [this](const std::string& document, bool readOnly) {
    return EditAndSaveReportInBackground(document, readOnly);
  };
  if (prepareDefaultDevice()) {
    AddToLog(llDebug, "TfrrMain.hndOnBackgroundMode", "run in background mode: ok");
    return true;
  }
  AddToLog(llError, "TfrrMain.hndOnBackgroundMode", "prepareDefaultDevice() returned FALSE");
  return false;
}

bool TAppCore::prepareDefaultDevice() {
  if (FReception) return FReception->prepareDefaultDevice();
  AddToLog(llDebug, "TfrrMain.prepareDefaultDevice", "device controller not available yet");
  return false;
}

// An editor set in FReportEditor takes precedence over the reception. With neither, the report
// counts as not saved.
bool TAppCore::EditAndSaveReport(const std::string& document, bool readOnly) {
  if (FReportEditor) return FReportEditor(document, readOnly);
  if (FReception) return FReception->EditAndSaveReport(document, readOnly);
  AddToLog(llDebug, "TfrrMain.EditAndSaveReport", "report editor not available yet");
  return false;
}

bool TAppCore::EditAndSaveReportInBackground(const std::string& document, bool readOnly) {
  if (FReception) return FReception->EditAndSaveReportInBackground(document, readOnly);
  AddToLog(llDebug, "TfrrMain.EditAndSaveReportInBackground", "not available yet");
  return false;
}

// Like the other device actions below, this just logs when there is no reception, which is the
// case for a window that does not implement IReceptionUi.
void TAppCore::actGetReport() {
  if (FReception) {
    FReception->actGetReport();
    return;
  }
  AddToLog(llDebug, "TfrrMain.actGetReportExecute", "not available yet");
}
void TAppCore::actGetReportFromText() {
  if (FReception) {
    FReception->actGetReportFromText();
    return;
  }
  AddToLog(llDebug, "TfrrMain.actGetReportFromTextExecute", "not available yet");
}
void TAppCore::actDevice(int deviceType) {
  if (FReception) {
    FReception->actDevice(deviceType);
    return;
  }
  AddToLog(llDebug, "TfrrMain.actDevExecute", "not available yet, device %d", {deviceType});
}
void TAppCore::actComConnect() {
  if (!FReception) {
    AddToLog(llDebug, "TfrrMain.actComConnectExecute", "not available yet");
    return;
  }
  // An error of opening the port goes to the application-wide handler.
  try {
    FReception->actComConnect();
  } catch (const std::exception& e) {
    hndOnException(e.what());
  }
}
void TAppCore::sblbNoeStatusClick() {
  if (FIntegrations) FIntegrations->sblbNoeStatusClick();
}

void TAppCore::CreateReception() {
  // The main window that shows the reception implements its interface as well; a window that
  // does not (a test's) runs the program without devices and integrations.
  IReceptionUi* receptionUi = dynamic_cast<IReceptionUi*>(&FUi);
  if (!receptionUi) return;
  auto currentUserId = [this] { return FUsers ? FUsers->CurrentUserId() : kNoUserId; };
  FIntegrations = std::make_unique<TIntegrations>(*FConfiguration, *FQuery, FStorage->Store(),
                                                  currentUserId, *receptionUi, FUi);
  FReception = std::make_unique<TReportReception>(
      *FConfiguration, *FQuery, *FSpooler, currentUserId, *receptionUi, FUi, FIntegrations.get());
  FReception->SetSuspectList(FSuspects.get());
  FReception->ForwardAfterIntegrations(std::move(FStoredAtStart));
  FStoredAtStart.clear();
}

int32_t TAppCore::LastAddedReportId() const {
  return FStorage ? FStorage->Store().LastAddedReportId() : 0;
}

}  // namespace vk
