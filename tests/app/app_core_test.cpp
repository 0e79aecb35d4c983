/*
 * Runs the application core against a scripted user interface, real database files in a temporary
 * folder and, when one is available, a PostgreSQL server. A test queues login scripts and answers
 * in TFakeUi, starts a TAppCore, and then checks the recorded messages, window events, log entries
 * and database rows. Queued entries are used up in order, and an empty queue means a cancelled
 * login or a "Yes", so what is left out of a queue is part of the scenario. Seed has to run before
 * tests that need existing accounts, and tests of background work also install TPostedCalls to run
 * posted calls themselves.
 */
#include "app/app_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include "base/log.h"
#include "base/ui_dispatch.h"
#include "config/configuration.h"
#include "platform/atomic_file.h"
#include "platform/autorun.h"
#include "storage/report_spool.h"
#include "storage/sql.h"
#include "support/database_damage.h"
#include "support/environment.h"
#include "support/log_capture.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait_until.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// What one showing of the login window does: given the callbacks, return the window's result.
using TLoginScript = std::function<bool(const TLoginCallbacks&, TLoginMode)>;

// The dialog holds a reference to the fake interface and the interface creates dialogs, so one of
// them has to be declared first. Execute and StartBackgroundModeQuietly are defined after both
// types because they use the members of TFakeUi.
struct TFakeUi;

// Stands in for the login window. It decides nothing itself: Execute plays the next script queued
// in TFakeUi, and what was shown is recorded there too, so the record outlives the dialog.
class TFakeLogin : public ILoginDialog {
 public:
  explicit TFakeLogin(TFakeUi& ui) : FUi(ui) {}
  // Only stored here. Execute and StartBackgroundModeQuietly read the stored copy, so the
  // callbacks that count are the ones set last before either call.
  void SetCallbacks(const TLoginCallbacks& c) override { FCallbacks = c; }
  void SetFormMode(TLoginMode mode, bool) override { FMode = mode; }
  bool Execute() override;
  void StartBackgroundModeQuietly() override;

 private:
  TFakeUi& FUi;
  TLoginCallbacks FCallbacks;
  // Holds until SetFormMode changes it, so a dialog executed without a mode is recorded as an
  // ordinary login.
  TLoginMode FMode = lmLoginUser;
};

// Records what the core asks of the interface and answers from queues. The defaults are chosen so
// that an unprepared test moves on without blocking: boxes are agreed to and login windows are
// cancelled.
struct TFakeUi : IAppUi {
  struct TMsg {
    TMsgKind kind;
    std::string text;
    TMsgButtons buttons;
  };
  std::vector<TMsg> messages;
  std::deque<TMsgAnswer> answers;   // for YesNo boxes; Yes when empty
  std::deque<TLoginScript> logins;  // one per Execute; Cancel when empty
  // One entry for each Execute, also when the same dialog is shown again. Two entries with
  // loginWindows at 1 therefore mean one window used for two steps.
  std::vector<TLoginMode> shownModes;
  // Keeps message boxes and window changes in one sequence, so a test can check their order, such
  // as the logout question coming before the window is hidden.
  std::vector<std::string> events;
  int loginWindows = 0;
  int quietBackgroundStarts = 0;
  // Overwritten at each showing: tells whether the last login window shown had a background mode
  // callback to offer.
  bool backgroundButton = false;
  bool terminateRequested = false;
  bool userManagementAvailable = true;
  int userManagementShown = 0;
  bool autorunChecked = false;
  bool sidChecked = false;
  std::string userText, versionText, noeText;

  // A box with only OK returns at once and leaves the answer queue alone. Queued answers therefore
  // line up with the questions only, and a notice shown in between does not shift them.
  TMsgAnswer ShowMessage(TMsgKind kind, const std::string& text, TMsgButtons buttons,
                         TMsgAnswer) override {
    messages.push_back({kind, text, buttons});
    events.push_back("message");
    if (buttons == TMsgButtons::Ok) return TMsgAnswer::Ok;
    if (answers.empty()) return TMsgAnswer::Yes;
    TMsgAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    ++loginWindows;
    // The dialog refers back to this object, so the fake interface has to outlive the dialogs the
    // core holds. Tests declare it before the core for that reason.
    return std::make_unique<TFakeLogin>(*this);
  }
  bool ShowUserManagement() override {
    // Counted before the result is returned, so an attempt shows up even when
    // userManagementAvailable is false.
    ++userManagementShown;
    return userManagementAvailable;
  }
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest&) override { return {}; }
  void PrepareWindow() override { events.push_back("prepare"); }
  void AddIntegrationMenuEntry() override { events.push_back("integrationMenu"); }
  void SetVersionText(const std::string& t) override { versionText = t; }
  void SetLockedMode(bool locked) override { events.push_back(locked ? "lock" : "unlock"); }
  void HideMainWindow() override { events.push_back("hide"); }
  void ShowMainWindow() override { events.push_back("show"); }
  void RequestTerminate() override { terminateRequested = true; }
  void SetUserText(const std::string& t) override { userText = t; }
  void SetNoeStatusText(const std::string& t) override { noeText = t; }
  void SetAutorunChecked(bool c) override { autorunChecked = c; }
  void SetSidLoginChecked(bool c) override { sidChecked = c; }
  void OpenReportList() override { events.push_back("openList"); }
  void CloseReportList() override { events.push_back("closeList"); }
  void LogToWindow(const std::string&) override {}
};

bool TFakeLogin::Execute() {
  FUi.shownModes.push_back(FMode);
  // Read before the script runs, so the flag is set even for a showing that ends up cancelled.
  FUi.backgroundButton = static_cast<bool>(FCallbacks.OnBackgroundMode);
  if (FUi.logins.empty()) return false;
  // The script is copied out and removed from the queue before it runs, so a showing started from
  // inside it would take the next script and not the same one again.
  TLoginScript script = FUi.logins.front();
  FUi.logins.pop_front();
  return script(FCallbacks, FMode);
}

// The count goes up even when no callback is set, so a test can tell that the start was requested
// apart from whether background mode was handled.
void TFakeLogin::StartBackgroundModeQuietly() {
  ++FUi.quietBackgroundStarts;
  if (FCallbacks.OnBackgroundMode) FCallbacks.OnBackgroundMode(true);
}

// Builds a script that enters one account and ends as the core's callback decides. A missing
// callback or a refused account gives false, which the core sees as a window that was not
// confirmed.
TLoginScript AddUser(const std::string& name, const std::string& surname, const std::string& pswd,
                     int group = kGroupAdministrator) {
  // Captured by copy, because the script runs long after the arguments of AddUser are gone.
  return [=](const TLoginCallbacks& c, TLoginMode) {
    TUser user(0, group, 1, name, surname, pswd, "", "", "");
    return c.OnAddNewUser && c.OnAddNewUser(&user);
  };
}

// Types each password in turn, as a user retrying in the window, and ends with OK at the first
// one accepted or with Cancel when none was.
TLoginScript LoginAs(const std::string& name, std::vector<std::string> passwords,
                     std::vector<bool>* verdicts = nullptr) {
  // The name and passwords are copied, but verdicts is copied as a pointer: the vector it points
  // to has to live until the script has run.
  return [=](const TLoginCallbacks& c, TLoginMode) {
    // The accounts come from the core's own callback, so the script can pick only a user whom the
    // login window would be offered. An unknown name tries no password and ends as a cancel.
    for (const auto& [id, user] : c.OnNeedUsersBaseList()) {
      if (user.name != name) continue;
      for (const std::string& p : passwords) {
        const bool ok = c.OnPasswordVerify(id, p).status == TLoginStatus::Ok;
        // Recorded before the early return, so the accepted password is in the list as well. Three
        // tries with the last one right give false, false, true.
        if (verdicts) verdicts->push_back(ok);
        if (ok) return true;
      }
    }
    return false;
  };
}

// Enables background mode, which the silent start needs: with the same switch but without this
// setting the core warns and asks for a login.
constexpr const char* kBackgroundIni =
    "[GENERAL]\ndevice=1\nport=/dev/ttyS0\ntask=1\nautoconnect=0\nenableBackgroundMode=1\n";

// Gives each test its own folder, fake interface and log observer. The database and configuration
// stay in the folder between starts, so a test can start the core several times and see what an
// earlier run left behind.
class AppCoreTest : public ::testing::Test {
 protected:
  // Both variables point into the temporary folder, so files placed by the XDG rules, such as the
  // autostart entry, do not end up in the home folder of whoever runs the tests.
  void SetUp() override {
    // Debug entries are written only with the marker beside the test program; the tests that
    // look at them rely on the observer, which sees them only when they pass that switch.
    test::SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
    test::SetEnvironment("XDG_DATA_HOME", (dir.path() / "xdg-data").string());
  }
  // Builds the parameters of a start on the test's own folder. Tests change single fields of the
  // result, such as the database file or the retry times, before handing it to a core.
  TAppStartParams Params(std::vector<std::string> args = {}) {
    TAppStartParams p;
    p.databaseFile = dir.path() / "data.dbs";
    p.configFile = dir.path() / "tallomat3.ini";
    p.programFile = dir.path() / "bin" / "varnel-kasjer";
    p.args = std::move(args);
    // Reads the fixture's field when the core asks, not when the parameters are built. Cores
    // started in one test therefore see the same account identifier unless the test changes it.
    p.sidSource = [this] { return sid; };
    // Listed in order of preference: reports go to the second folder when the first cannot take
    // them.
    p.spoolFolders = {dir.path() / "spool", dir.path() / "user-spool"};
    return p;
  }
  // Keeps the result of FormCreate in started instead of asserting it, because a number of tests
  // expect the start to be refused and then look at the core it left.
  std::unique_ptr<TAppCore> Start(std::vector<std::string> args = {}) {
    auto core = std::make_unique<TAppCore>(ui, Params(std::move(args)));
    started = core->FormCreate();
    return core;
  }
  // A database holding the given accounts, made through a first start.
  void Seed(const std::vector<TLoginScript>& adds) {
    // A separate interface keeps the messages and windows of the seeding out of the counts the
    // test makes on its own one. The log observer is shared, so entries from seeding are seen
    // there.
    TFakeUi seedUi;
    seedUi.logins.push_back(adds.front());
    // The login is fixed, so the first script in adds has to create an account with this name and
    // password, or the seeding start does not get through.
    seedUi.logins.push_back(LoginAs("Jan", {"tajne"}));
    TAppCore core(seedUi, Params());
    ASSERT_TRUE(core.FormCreate());
    // The first account went in through the window of the first start. The others are handed
    // straight to the running core's handler, which needs no further windows.
    for (size_t i = 1; i < adds.size(); ++i) {
      TLoginCallbacks c;
      c.OnAddNewUser = [&](const TUser* user) { return core.Users()->hndOnAddNewUser(user); };
      ASSERT_TRUE(adds[i](c, lmAddUser));
    }
    core.FormDestroy();
  }
  // Opens a connection of its own for each question, so it sees what is really committed to the
  // file and also works when no core is running. The SQL has to return a row with a number first.
  int64_t Count(const std::string& sql) {
    TSqlConnection conn;
    conn.Open(dir.path() / "data.dbs");
    TSqlQuery q(conn);
    q.Open(sql);
    return q.AsInteger(0);
  }

  // Declared first and so destroyed last: the folder is still there while the other members are
  // taken down.
  TempDir dir;
  TFakeUi ui;
  test::TLogCapture log;
  std::string sid = "S-1-22-1-1000";
  bool started = false;
};

TEST_F(AppCoreTest, FirstStartCreatesTheAdministratorThenLogsIn) {
  // Two scripts for one start: the empty database makes the core ask for an administrator first,
  // and the same window is then shown again for the login.
  ui.logins.push_back(AddUser("Jan", "Kowalski", "tajne"));
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  EXPECT_FALSE(core->LockFormAfterCreate());
  EXPECT_EQ(ui.loginWindows, 1);  // one window for both steps
  EXPECT_EQ(ui.shownModes, (std::vector<TLoginMode>{lmAddAdmin, lmLoginUser}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Confirmation);
  EXPECT_EQ(ui.messages[0].text, "Dodano nowego użytkownika, nastąpi logowanie");
  EXPECT_EQ(ui.userText, "Administrator: Jan Kowalski");
  EXPECT_EQ(ui.versionText, "v. 1.0.0.0");
  EXPECT_EQ(ui.events.front(), "prepare");
  EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), "openList"), ui.events.end());
  EXPECT_TRUE(fs::exists(dir.path() / "data.dbs"));
  EXPECT_TRUE(core->MethodAfterCalculating());
  EXPECT_TRUE(log.Has(llInfo, "TfrrMain.doLogin - login ok, user:1"));
  EXPECT_TRUE(log.HasPrefix(llEnd, "TfrrMain.FormCreate - Elapsed time: "));
  EXPECT_FALSE(ui.terminateRequested);
}

// Work on a thread of its own reaches the same database through a connection of its own.
TEST_F(AppCoreTest, AnOwnConnectionReachesTheSameDatabase) {
  ui.logins.push_back(AddUser("Jan", "Kowalski", "tajne"));
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  // The opener is taken on the test's thread and only used on the other one, which is how the
  // core's worker threads would come by their connection.
  const TAppCore::TConnectionOpener open = core->OwnConnectionOpener();
  // Starts at a value no count can have, so a query that never ran cannot pass for an empty table.
  int64_t users = -1;
  std::thread worker([&] {
    TSqlConnection own;
    open(own);
    TSqlQuery q(own);
    q.Open("SELECT COUNT(*) FROM users WHERE name = 'Jan'");
    users = q.AsInteger(0);
  });
  // The join comes before the check because users is written by the worker without a lock.
  worker.join();
  EXPECT_EQ(users, 1);
  core->FormDestroy();
}

// engine=postgresql: the program starts on the server, makes its structure there and keeps no
// database file in the data folder.
TEST_F(AppCoreTest, StartsOnTheConfiguredPostgresServer) {
  test::TPostgresServer& server = test::TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  const TPgTarget target = server.CreateDatabase("app_start");
  WriteFileBytes(dir.path() / "tallomat3.ini", test::PostgresSettingsIni(target));
  ui.logins.push_back(AddUser("Jan", "Kowalski", "tajne"));
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  {
    auto core = Start();
    ASSERT_TRUE(started);
    EXPECT_TRUE(core->Connection().IsPostgres());
    EXPECT_EQ(ui.userText, "Administrator: Jan Kowalski");
    core->FormDestroy();
  }
  EXPECT_FALSE(fs::exists(dir.path() / "data.dbs"));
  // Asks the server directly, past the core, so the account is shown to have been stored there and
  // not just held in memory.
  TSqlConnection conn;
  conn.OpenPostgres(target);
  TSqlQuery q(conn);
  q.Open("SELECT name, surname, id_group FROM users");
  ASSERT_FALSE(q.Eof());
  EXPECT_EQ(q.AsString(0) + " " + q.AsString(1), "Jan Kowalski");
  EXPECT_EQ(q.AsInteger(2), 1);
}

// A server that is away lets the desk start from its copy of the user list; one never reached
// leaves no copy, and a login cannot be checked: the start ends, with the reason. A server that
// answers but refuses (an unknown database) is no wait away from working: the box names it.
TEST_F(AppCoreTest, AStartThatCannotWorkEndsWithAPolishBox) {
  // Port 1 on the local machine stands for a server that cannot be reached. No earlier start
  // succeeded in this folder, so there is no saved user list to fall back on either.
  WriteFileBytes(dir.path() / "tallomat3.ini",
                 "[DATABASE]\nengine=postgresql\nhost=127.0.0.1\nport=1\ndbname=kasa\n"
                 "password=Tajne1\nsslmode=disable\n");
  auto core = Start();
  EXPECT_FALSE(started);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_NE(ui.messages[0].text.find("Nie można uruchomić programu: brak połączenia z bazą danych "
                                     "i brak zachowanej na tym komputerze listy użytkowników"),
            std::string::npos)
      << ui.messages[0].text;
  // The box quotes details of the connection, and the password from the configuration must not be
  // among them.
  EXPECT_EQ(ui.messages[0].text.find("Tajne1"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "data.dbs"));

  test::TPostgresServer& server = test::TPostgresServer::Shared();
  // Only this middle part needs a running server, so it is left out without one while the parts
  // before and after it still run.
  if (server.Available() && server.Running()) {
    TPgTarget missing = server.Target("no_such_database");
    WriteFileBytes(dir.path() / "tallomat3.ini", test::PostgresSettingsIni(missing));
    // The three starts share one fake interface, so the messages are cleared to let each part
    // expect exactly one box.
    ui.messages.clear();
    auto refused = Start();
    EXPECT_FALSE(started);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(
        ui.messages[0].text.find("Nie można uruchomić programu: brak połączenia z bazą "
                                 "danych PostgreSQL „no_such_database” na serwerze 127.0.0.1"),
        std::string::npos)
        << ui.messages[0].text;
  }

  WriteFileBytes(dir.path() / "tallomat3.ini", "[DATABASE]\nengine=mysql\n");
  ui.messages.clear();
  auto other = Start();
  EXPECT_FALSE(started);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].text.find("nieznany rodzaj bazy danych „mysql”"), std::string::npos);
}

TEST_F(AppCoreTest, AWrongPasswordIsRefusedAndTheRightOneAccepted) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  std::vector<bool> verdicts;
  // The second try differs from the password only in case and has to be refused. Two failures in a
  // row must not yet keep the right password from being accepted.
  ui.logins.push_back(LoginAs("Jan", {"zle", "TAJNE", "tajne"}, &verdicts));
  auto core = Start();
  ASSERT_TRUE(started);
  EXPECT_EQ(verdicts, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(ui.shownModes, (std::vector<TLoginMode>{lmLoginUser}));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AppCoreTest, NoFirstAdministratorEndsTheStartWithNothingStored) {
  // Nothing is queued, which makes both choices: the empty login queue cancels the window, and the
  // empty answer queue says "Yes" to leaving.
  auto core = Start();  // the add-administrator window is cancelled, leaving is confirmed
  EXPECT_FALSE(started);
  EXPECT_TRUE(ui.terminateRequested);
  EXPECT_TRUE(core->ForceClose());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Confirmation);
  EXPECT_EQ(ui.messages[0].text, kNoFirstAdministratorQuestion);
  EXPECT_EQ(ui.loginWindows, 1);
  EXPECT_TRUE(log.Has(llError,
                      "TfrrMain.FormCreate login module - Can not create start administrator "
                      "account."));
  EXPECT_FALSE(core->Connection().IsOpen());
  // The core is destroyed before the file is opened again for counting, so the count shows what a
  // refused start leaves on disk.
  core.reset();
  EXPECT_EQ(Count("select count(*) from users"), 0);
}

TEST_F(AppCoreTest, AFirstAdministratorCancelledByMistakeCanStillBeCreated) {
  ui.logins.push_back([](const TLoginCallbacks&, TLoginMode) { return false; });  // cancelled
  ui.logins.push_back(AddUser("Jan", "Kowalski", "tajne"));
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  // The only queued answer goes to the question about leaving. The later notice about the added
  // user takes nothing from the queue or gets the default, so the order stays as intended.
  ui.answers.push_back(TMsgAnswer::No);  // do not end: back to the window
  auto core = Start();
  ASSERT_TRUE(started);
  EXPECT_EQ(ui.loginWindows, 1);
  // The cancelled showing, the repeated one and the login make three entries, all in the single
  // window counted above.
  EXPECT_EQ(ui.shownModes, (std::vector<TLoginMode>{lmAddAdmin, lmAddAdmin, lmLoginUser}));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, kNoFirstAdministratorQuestion);
  EXPECT_EQ(ui.messages[0].buttons, TMsgButtons::YesNo);
  EXPECT_EQ(ui.messages[1].text, "Dodano nowego użytkownika, nastąpi logowanie");
  EXPECT_EQ(ui.userText, "Administrator: Jan Kowalski");
  EXPECT_FALSE(ui.terminateRequested);
}

TEST_F(AppCoreTest, CancellingTheLoginEndsTheProgramHavingStoredNothing) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  // Compared with the count after the cancelled login instead of with a fixed number, because
  // seeding logs in as well and may have set the time already.
  const int64_t lastLogin = Count("select count(*) from users where dt_last_login <> 0");
  auto core = Start();  // login cancelled
  EXPECT_FALSE(started);
  EXPECT_TRUE(ui.terminateRequested);
  EXPECT_TRUE(core->ForceClose());
  EXPECT_FALSE(core->Connection().IsOpen());
  EXPECT_TRUE(log.Has(llInfo, "TfrrMain.doLogin - login aborted - close application"));
  // A refused start closes without the question.
  EXPECT_TRUE(core->FormClose());
  EXPECT_TRUE(ui.messages.empty());
  core.reset();
  EXPECT_EQ(Count("select count(*) from users where dt_last_login <> 0"), lastLogin);
  EXPECT_EQ(Count("select count(*) from reports"), 0);
}

TEST_F(AppCoreTest, SilentStartWithBackgroundModeSkipsTheLogin) {
  // The switch is accepted with a slash or a dash and in either case, so one spelling of each kind
  // is tried.
  for (const char* sw : {"/silent", "-SILENT"}) {
    SCOPED_TRACE(sw);
    // Each spelling gets a folder of its own, so the second round does not start on the database
    // and settings of the first.
    TempDir local;
    TFakeUi fresh;
    // Written before the seeding start, which reads the same configuration. That is why the login
    // window there already offers the background mode button.
    WriteFileBytes(local.path() / "tallomat3.ini", kBackgroundIni);
    {
      TFakeUi seedUi;
      seedUi.logins = {AddUser("Jan", "Kowalski", "tajne"), LoginAs("Jan", {"tajne"})};
      TAppStartParams p = Params();
      p.databaseFile = local.path() / "data.dbs";
      p.configFile = local.path() / "tallomat3.ini";
      // Lives only within this block, so the seeding core has let go of the database before the
      // silent start opens it.
      TAppCore seed(seedUi, p);
      ASSERT_TRUE(seed.FormCreate());
      EXPECT_TRUE(seedUi.backgroundButton);
    }
    TAppStartParams p = Params({sw});
    p.databaseFile = local.path() / "data.dbs";
    p.configFile = local.path() / "tallomat3.ini";
    TAppCore core(fresh, p);
    EXPECT_TRUE(core.FormCreate());
    EXPECT_TRUE(core.LockFormAfterCreate());
    EXPECT_EQ(fresh.quietBackgroundStarts, 1);
    EXPECT_TRUE(fresh.shownModes.empty());  // no login window shown
    EXPECT_TRUE(fresh.messages.empty());
    // Background mode runs without anybody logged in, and -1 stands for that.
    EXPECT_EQ(core.Users()->CurrentUserId(), -1);
    // Without a device controller the start still ends in background mode, handler set.
    EXPECT_TRUE(core.MethodAfterCalculating());
    EXPECT_TRUE(log.Has(llInfo, "TfrrMain.doLogin - run with silent parameter"));
    EXPECT_TRUE(
        log.Has(llError, "TfrrMain.hndOnBackgroundMode - prepareDefaultDevice() returned FALSE"));
  }
}

// A click on the locked window of background mode never ends it: the question says that reception
// goes on, "Nie" does nothing, a cancelled login locks the window again with the background
// handler still set, and a login replaces it.
TEST_F(AppCoreTest, LockedWindowClickKeepsBackgroundModeRunning) {
  // Written before Seed so that the settings are in place for the seeding start and for the silent
  // one after it.
  WriteFileBytes(dir.path() / "tallomat3.ini", kBackgroundIni);
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  auto core = Start({"/silent"});
  ASSERT_TRUE(started);
  ASSERT_TRUE(core->LockFormAfterCreate());
  // The windows are compared with this count, so the test does not depend on how many were created
  // during the start.
  const int windowsBefore = ui.loginWindows;

  ui.answers.push_back(TMsgAnswer::No);
  core->acLockedWindowClick();
  EXPECT_EQ(ui.messages.back().text, kMsgLockedWindowLogin);
  EXPECT_EQ(ui.loginWindows, windowsBefore);

  // Cleared so that the last event checked below can only come from the click that follows.
  ui.events.clear();
  // With no answer queued the question gets "Yes", and with no script queued the login is
  // cancelled. That takes the click past the question and back to the locked window.
  core->acLockedWindowClick();  // the login window is cancelled
  EXPECT_EQ(ui.loginWindows, windowsBefore + 1);
  EXPECT_FALSE(ui.terminateRequested);
  EXPECT_FALSE(core->ForceClose());
  EXPECT_TRUE(core->Connection().IsOpen());
  EXPECT_TRUE(core->MethodAfterCalculating());
  ASSERT_FALSE(ui.events.empty());
  EXPECT_EQ(ui.events.back(), "lock");
  EXPECT_TRUE(log.Has(llInfo, "TfrrMain.doLogin - login aborted - background mode goes on"));

  // The third click finds a login script, so it goes all the way through: a user is set and the
  // main window is shown in place of the locked one.
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  core->acLockedWindowClick();
  EXPECT_EQ(core->Users()->CurrentUserId(), 1);
  EXPECT_EQ(ui.events.back(), "show");
}

// A desk that only ever runs in background mode never saves its settings: a password written
// into its file by hand is protected by the start itself.
TEST_F(AppCoreTest, AStartProtectsPlainPasswordsInTheConfiguration) {
  // Both passwords end in the same word, so the single search after the start covers both sections
  // of the file.
  WriteFileBytes(dir.path() / "tallomat3.ini",
                 std::string(kBackgroundIni) +
                     "[DATABASE]\npassword=Baza-Tajne\n[defBankOptions]\npassword=Bank-Tajne\n");
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  EXPECT_EQ(ReadFileBytes(dir.path() / "tallomat3.ini").find("Tajne"), std::string::npos);
  // A new configuration object reads the file from disk again. The password has to come back as it
  // was typed, and an unrelated setting must have survived the rewriting.
  TConfiguration again(dir.path() / "tallomat3.ini");
  EXPECT_EQ(again.DatabaseSettings().password, "Baza-Tajne");
  EXPECT_EQ(again.ReadString("GENERAL", "port"), "/dev/ttyS0");
}

TEST_F(AppCoreTest, SilentStartWithoutBackgroundModeWarnsAndLogsIn) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start({"/Silent"});
  ASSERT_TRUE(started);
  EXPECT_FALSE(core->LockFormAfterCreate());
  // The switch alone must not start background mode: the setting is missing here, so neither the
  // quiet start nor the button may appear.
  EXPECT_EQ(ui.quietBackgroundStarts, 0);
  EXPECT_FALSE(ui.backgroundButton);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Warning);
  EXPECT_EQ(ui.messages[0].text,
            "Tryb automatycznego uruchomienia w tle jest wyłączony w konfiguracji aplikacji.");
  EXPECT_EQ(ui.shownModes, (std::vector<TLoginMode>{lmLoginUser}));
}

TEST_F(AppCoreTest, UserManagementOnlyForAdministratorAndSkarbnik) {
  Seed({AddUser("Jan", "Kowalski", "tajne"), AddUser("Ewa", "Nowak", "e", kGroupKasjer),
        AddUser("Olek", "Lis", "o", kGroupSkarbnik)});
  // Pairs each account with the expected outcome. The seeded list covers the three groups, and
  // only the cashier is to be turned away.
  struct TCase {
    const char* name;
    const char* pswd;
    bool allowed;
  } cases[] = {{"Jan", "tajne", true}, {"Ewa", "e", false}, {"Olek", "o", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new interface for each account keeps its counts and messages apart, so the expected
    // numbers are the same in each round.
    TFakeUi fresh;
    fresh.logins.push_back(LoginAs(c.name, {c.pswd}));
    TAppCore core(fresh, Params());
    ASSERT_TRUE(core.FormCreate());
    core.actUserMgr();
    EXPECT_EQ(fresh.userManagementShown, c.allowed ? 1 : 0);
    if (c.allowed) {
      EXPECT_TRUE(fresh.messages.empty());
    } else {
      ASSERT_EQ(fresh.messages.size(), 1u);
      EXPECT_EQ(fresh.messages[0].kind, TMsgKind::Error);
      EXPECT_EQ(fresh.messages[0].text, "Brak uprawnień do zarządzania użytkownikami");
    }
  }
}

TEST_F(AppCoreTest, LogoutAndLoginAgainAsAnotherUser) {
  Seed({AddUser("Jan", "Kowalski", "tajne"), AddUser("Ewa", "Nowak", "e", kGroupKasjer)});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  ui.events.clear();

  // Only this first question is refused. The later logouts find the queue empty and so are
  // confirmed.
  ui.answers.push_back(TMsgAnswer::No);
  core->acLogout();  // "No": nothing happens
  EXPECT_EQ(ui.loginWindows, 1);
  EXPECT_EQ(ui.messages.back().text,
            "Nastąpi wylogowanie użytkownika i zatrzymanie powiązanych usług działających w tle. "
            "Czy wylogować?");

  ui.logins.push_back(LoginAs("Ewa", {"e"}));
  ui.events.clear();
  // The question is asked while the window is still visible, then the window is hidden, and it
  // comes back only after the next user has logged in. The checks below hold this order.
  core->acLogout();
  EXPECT_EQ(ui.loginWindows, 2);
  EXPECT_EQ(ui.userText, "Kasjer: Ewa Nowak");
  ASSERT_GE(ui.events.size(), 2u);
  EXPECT_EQ(ui.events[0], "message");
  EXPECT_EQ(ui.events[1], "hide");
  EXPECT_EQ(ui.events.back(), "show");

  // A cancelled login after logout ends the program.
  core->acLogout();
  EXPECT_TRUE(ui.terminateRequested);
  EXPECT_TRUE(core->ForceClose());
  EXPECT_FALSE(core->Connection().IsOpen());
}

TEST_F(AppCoreTest, LinkedAccountLogsInAutomaticallyOnlyAtStartUp) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  // Replaces the settings after seeding. The setting only permits logging in by the linked system
  // account: the first start below still needs a password, because no account is linked yet.
  WriteFileBytes(dir.path() / "tallomat3.ini", "[GENERAL]\nenableSID=1\n");
  {
    TFakeUi first;
    first.logins.push_back(LoginAs("Jan", {"tajne"}));
    TAppCore core(first, Params());
    ASSERT_TRUE(core.FormCreate());
    EXPECT_FALSE(first.sidChecked);
    // The argument is the state of the check mark before the click and the result is the state
    // after it, so false asks for the link to be made.
    EXPECT_TRUE(core.acIntegratedSIDLogin(false));  // confirmed with Yes
    EXPECT_TRUE(first.sidChecked);
  }
  // This start gets the same identifier from the fixture as the one that was linked, so it is
  // recognized without a script in the queue.
  auto core = Start();
  ASSERT_TRUE(started);
  EXPECT_TRUE(ui.shownModes.empty());  // no login window
  EXPECT_TRUE(ui.sidChecked);
  EXPECT_TRUE(log.Has(llInfo, "TfrrMain.doLogin - login ok by windows integrated account, user:1"));
  // The account is still linked here, but an automatic login would make it impossible to change
  // users after a logout.
  core->acLogout();  // after a logout the window is asked, here cancelled
  EXPECT_EQ(ui.shownModes, (std::vector<TLoginMode>{lmLoginUser}));
  EXPECT_TRUE(ui.terminateRequested);
}

TEST_F(AppCoreTest, TheClosingQuestion) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  ui.events.clear();

  // Answering "No" does not mean staying in the window: the program keeps running with its
  // database open, and only the main window is hidden.
  ui.answers.push_back(TMsgAnswer::No);
  EXPECT_FALSE(core->FormClose());
  EXPECT_EQ(ui.messages.back().text,
            "Czy zamknąć program?\r\nWybierz „Nie”, aby pozostawić program uruchomiony i "
            "ukryć go w zasobniku systemowym.");
  EXPECT_EQ(ui.messages.back().kind, TMsgKind::Information);
  EXPECT_EQ(ui.messages.back().buttons, TMsgButtons::YesNo);
  EXPECT_EQ(ui.events, (std::vector<std::string>{"message", "hide"}));
  EXPECT_TRUE(core->Connection().IsOpen());

  ui.answers.push_back(TMsgAnswer::Yes);
  EXPECT_TRUE(core->FormClose());
  EXPECT_FALSE(core->Connection().IsOpen());
  // FormClose tells its caller that closing may go on, and does not ask for the end of the program
  // itself as well.
  EXPECT_FALSE(ui.terminateRequested);
}

// The session ends (or the installer closes the program): the windows close without asking.
TEST_F(AppCoreTest, NoClosingQuestionOnceTheProgramIsEnding) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  ui.events.clear();
  // Counted just before the call, so the comparison below shows that no box was added by the
  // closing.
  const size_t asked = ui.messages.size();

  core->PrepareToClose();
  EXPECT_TRUE(core->FormClose());
  EXPECT_EQ(ui.messages.size(), asked);
  EXPECT_FALSE(core->Connection().IsOpen());
}

#ifdef _WIN32
// The Run value is the user's, so every copy of this test that runs at once (several in one
// wine prefix) writes the same value: the copies take turns.
class TRunValueTurn {
 public:
  // The mutex has a name, so processes that open it by the same name share it, and the Local
  // prefix keeps it within the session. FALSE leaves it unowned at creation: taking it is the job
  // of the wait in the body.
  TRunValueTurn() : FMutex(CreateMutexW(nullptr, FALSE, L"Local\\VarnelKasjer.Tests.RunValue")) {
    if (FMutex) WaitForSingleObject(FMutex, INFINITE);  // an abandoned turn is ours as well
  }
  ~TRunValueTurn() {
    // Without a handle no turn was taken, so there is nothing to release or close.
    if (!FMutex) return;
    // Released before the handle is closed, because closing alone does not give up ownership.
    ReleaseMutex(FMutex);
    CloseHandle(FMutex);
  }
  // Copying is ruled out since two objects would release and close the same handle.
  TRunValueTurn(const TRunValueTurn&) = delete;
  TRunValueTurn& operator=(const TRunValueTurn&) = delete;

 private:
  HANDLE FMutex;
};

TEST_F(AppCoreTest, AutorunOnAndOffFollowTheRunValue) {
  // Declared first and so destroyed last: the turn lasts until the core is gone and the value is
  // no longer touched.
  const TRunValueTurn turn;
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  // Clears what an earlier run may have left in the user's registry, so the checks start from a
  // known state.
  platform::SetAutorun(false, {});
  EXPECT_FALSE(core->getAutorunBackgroundMode());

  // The argument is the current state of the check mark: false switches autorun on and returns
  // true, and true switches it off again.
  EXPECT_TRUE(core->acAutorunBackgroundMode(false));
  EXPECT_TRUE(ui.autorunChecked);
  EXPECT_TRUE(platform::AutorunExists());

  EXPECT_FALSE(core->acAutorunBackgroundMode(true));
  EXPECT_FALSE(ui.autorunChecked);
  EXPECT_FALSE(platform::AutorunExists());
}
#else
TEST_F(AppCoreTest, AutorunOnAndOffFollowTheEntryFile) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  // The path follows from XDG_CONFIG_HOME as set in SetUp, with the autostart folder that desktops
  // read at login.
  const fs::path entry = dir.path() / "xdg" / "autostart" / "VarnelKasjer.desktop";
  EXPECT_FALSE(ui.autorunChecked);

  EXPECT_TRUE(core->acAutorunBackgroundMode(false));
  EXPECT_TRUE(ui.autorunChecked);
  const std::string text = ReadFileBytes(entry);
  // The line breaks on both sides make sure that the whole line matches, so nothing may come
  // before the key or after the switch.
  EXPECT_NE(
      text.find("\nExec=\"" + (dir.path() / "bin" / "varnel-kasjer").string() + "\" /silent\n"),
      std::string::npos)
      << text;
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n"));
  EXPECT_NE(text.find("\nIcon=varnel-kasjer\n"), std::string::npos) << text;

  EXPECT_FALSE(core->acAutorunBackgroundMode(true));
  EXPECT_FALSE(ui.autorunChecked);
  EXPECT_FALSE(fs::exists(entry));

  // A folder that cannot be made: logged, and the check mark still shows what exists.
  WriteFileBytes(dir.path() / "blocked", "x");
  // A regular file now stands where the configuration folder should be, so the autostart folder
  // cannot be created below it.
  test::SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "blocked").string());
  EXPECT_FALSE(core->acAutorunBackgroundMode(false));
  EXPECT_FALSE(ui.autorunChecked);
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.setAutorunBackgroundMode - "));
}

TEST(AutorunExecLine, QuotesAndEscapesThePath) {
  // The third case shows both layers of a desktop entry. Quoting puts a backslash before a quote,
  // dollar sign, backtick or backslash, and the file's own string escaping then doubles each
  // backslash. A quote so ends up behind two backslashes, and one backslash becomes four. A
  // percent sign is doubled because it would otherwise start a field code.
  struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/vk/varnel-kasjer", R"("/opt/vk/varnel-kasjer" /silent)"},
      {"/opt/my apps/vk", R"("/opt/my apps/vk" /silent)"},
      {"/opt/a\"b$c`d\\e/vk", R"("/opt/a\\"b\\$c\\`d\\\\e/vk" /silent)"},
      {"/opt/100%/vk", R"("/opt/100%%/vk" /silent)"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::AutorunExecLine(c.path), c.exec) << c.path;
  // A line break in the path would end the Exec line and let the rest be read as a key of its own,
  // so such a path is refused and not escaped.
  EXPECT_THROW(platform::AutorunExecLine("/opt/a\nExec=evil"), platform::EAutorunError);
}
#endif  // _WIN32

TEST_F(AppCoreTest, BadFilesEndTheStartAndStayUntouched) {
  // Each case prepares an empty folder and names the file that must stay as it is. The last one
  // has a folder in place of the file, so its name is null and there are no bytes to compare.
  struct TCase {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    const char* file;
  } cases[] = {
      {"corrupt database",
       [](const fs::path& d) { WriteFileBytes(d / "data.dbs", std::string(4096, 'Z')); },
       "data.dbs"},
      {"configuration not text",
       [](const fs::path& d) { WriteFileBytes(d / "tallomat3.ini", std::string("a\0b", 3)); },
       "tallomat3.ini"},
      {"configuration is a folder",
       [](const fs::path& d) { fs::create_directories(d / "tallomat3.ini"); }, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir local;
    c.prepare(local.path());
    // Read before the core starts, so the later comparison shows that a refused start neither
    // repairs nor replaces the file.
    const std::string before = c.file ? ReadFileBytes(local.path() / c.file) : "";
    TFakeUi fresh;
    TAppStartParams p = Params();
    p.databaseFile = local.path() / "data.dbs";
    p.configFile = local.path() / "tallomat3.ini";
    TAppCore core(fresh, p);
    EXPECT_FALSE(core.FormCreate());
    EXPECT_TRUE(fresh.terminateRequested);
    // The start has to fail before any login window is created, so the user is not asked for a
    // password that cannot be used.
    EXPECT_EQ(fresh.loginWindows, 0);
    EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.hndOnException - "));
    // The program does not just vanish: the reason and where the log is.
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.messages[0].kind, TMsgKind::Error);
    EXPECT_TRUE(fresh.messages[0].text.starts_with("Nie można uruchomić programu: "));
    // The path of the log has to be in the box itself, since there is no main window left to find
    // it in.
    EXPECT_NE(fresh.messages[0].text.find(CurrentLogFile().string()), std::string::npos);
    if (c.file) {
      EXPECT_EQ(ReadFileBytes(local.path() / c.file), before);
    }
  }
  // A data folder that cannot exist: its parent is a file.
  WriteFileBytes(dir.path() / "file", "x");
  TFakeUi fresh;
  TAppStartParams p = Params();
  // The parent of the folder is a regular file, so the folder cannot be created. This has to end
  // the start before the database or the configuration is reached.
  p.databaseFile = dir.path() / "file" / "Baza" / "data.dbs";
  p.configFile = dir.path() / "file" / "Baza" / "tallomat3.ini";
  TAppCore core(fresh, p);
  EXPECT_FALSE(core.FormCreate());
  EXPECT_TRUE(fresh.terminateRequested);
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.hndOnException - data folder"));
  ASSERT_EQ(fresh.messages.size(), 1u);
  EXPECT_NE(fresh.messages[0].text.find("data folder"), std::string::npos);
}

// Posted calls wait here until the test runs them on its own thread, which stands for the
// user-interface thread.
class TPostedCalls : public IUiDispatcher {
 public:
  // Registers the object as the dispatcher for the whole process and the destructor takes it back.
  // It has to be declared before the core that posts to it, so that the core goes first.
  TPostedCalls() { SetUiDispatcher(this); }
  ~TPostedCalls() override { SetUiDispatcher(nullptr); }
  // Runs the call at once on the calling thread. Only posted calls are held back for the test.
  void RunAndWait(const std::function<void()>& fn) override { fn(); }
  bool Post(std::function<void()> fn) override {
    // Calls may be posted from worker threads while the test is looking for them, so the queue is
    // used only under the lock.
    std::lock_guard lock(FMutex);
    FCalls.push_back(std::move(fn));
    return true;
  }
  bool IsUiThread() const override { return true; }
  // Runs the calls posted so far; false when none came within the limit.
  bool RunPosted(std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Taken from the steady clock, so a change of the system time during a test neither shortens
    // nor stretches the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      std::deque<std::function<void()>> calls;
      {
        std::lock_guard lock(FMutex);
        // The calls are moved out under the lock and run without it. A call that posts another one
        // would otherwise wait for a lock its own thread holds; the new call stays in the queue
        // for the next round.
        calls.swap(FCalls);
      }
      if (!calls.empty()) {
        for (auto& c : calls) c();
        return true;
      }
      // Checked after the queue has been looked at, so even a limit of zero makes one attempt.
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  std::mutex FMutex;
  std::deque<std::function<void()>> FCalls;
};

// The file cannot be written at the start: the start goes on, the reports wait, and the file is
// looked at again off the user-interface thread until it takes them, in the same run.
TEST_F(AppCoreTest, ReadOnlyDatabaseIsToldAndItsReportsAreStoredOnceItCanBeWritten) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  TPostedCalls posted;
  // Shared and atomic, because the check below is copied into the parameters and asked from
  // another thread while the test changes the value. The copies keep both alive for as long as
  // they need them.
  auto readOnly = std::make_shared<std::atomic<bool>>(true);
  auto asked = std::make_shared<std::atomic<int>>(0);
  {
    ui.logins.push_back(LoginAs("Jan", {"tajne"}));
    TAppStartParams p = Params();
    p.databaseReadOnly = [readOnly, asked] {
      ++*asked;
      return readOnly->load();
    };
    // Waits of 1 to 20 milliseconds let the test see several retries without slowing it down.
    p.databaseRetry = {std::chrono::milliseconds(1), std::chrono::milliseconds(20)};
    TAppCore core(ui, p);
    ASSERT_TRUE(core.FormCreate());
    core.AfterWindowShown();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
    EXPECT_NE(ui.messages[0].text.find("jest tylko do odczytu"), std::string::npos);
    EXPECT_NE(ui.messages[0].text.find((dir.path() / "spool").string()), std::string::npos);
    // A report arriving now waits in the spool.
    TSpoolEntry entry;
    entry.document = "{\"data\":{\"currency\":\"PLN\",\"mode\":\"Nominal\",\"items\":[]}}";
    entry.confirmed = true;
    // Keep puts the report into the spool and StorePending tries to move it to the database. A
    // non-empty result is the reason it could not, and the report then stays counted.
    core.Spooler()->Keep(entry);
    EXPECT_NE(core.Spooler()->StorePending(), "");
    EXPECT_EQ(core.Spooler()->Count(), 1u);
    EXPECT_TRUE(core.WaitingForDatabase());
    ASSERT_TRUE(posted.RunPosted());  // the integrity check: a sound file says nothing
    EXPECT_EQ(ui.messages.size(), 1u);
    // Looked at again and again while it stays read-only; nothing is stored meanwhile.
    const int before = *asked;
    ASSERT_TRUE(test::WaitUntil([&] { return *asked >= before + 3; }));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 0);
    // Writable again: the retry hands the file over, and the report is stored in this run.
    readOnly->store(false);
    // The retry only posts the handover. It takes effect when the test runs the call here, so the
    // states below are checked after it and not straight after the flag changes.
    ASSERT_TRUE(posted.RunPosted());
    EXPECT_FALSE(core.WaitingForDatabase());
    EXPECT_EQ(core.Spooler()->Count(), 0u);
    EXPECT_FALSE(core.Spooler()->WaitsForConnection());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 1);
    EXPECT_EQ(ui.messages.size(), 1u);
    core.FormDestroy();
  }
  // The next start has nothing left to store, and nothing to tell.
  ui.messages.clear();
  // This second start uses the real check of the file again, since Start builds fresh parameters
  // without the read-only flag.
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  EXPECT_EQ(core->Spooler()->Count(), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 1);
  core->AfterWindowShown();
  ASSERT_TRUE(posted.RunPosted());
  EXPECT_TRUE(ui.messages.empty());
}

// Another program holds the file locked through the start: the start goes on, the cashier logs
// in against the copy of the user list, and the file is taken (and stored to) once it is free.
TEST_F(AppCoreTest, ADatabaseLockedAtTheStartIsTakenOnceItIsFree) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  TPostedCalls posted;
  TSqlConnection other;
  other.Open(dir.path() / "data.dbs");
  // Exclusive locking mode keeps the lock even after a transaction ends, and the exclusive
  // transaction takes it right away. Together they shut out readers too, so the core cannot even
  // read the accounts.
  other.Exec("PRAGMA locking_mode=EXCLUSIVE");
  other.Exec("BEGIN EXCLUSIVE");
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  TAppStartParams p = Params();
  p.databaseRetry = {std::chrono::milliseconds(1), std::chrono::milliseconds(20)};
  TAppCore core(ui, p);
  // The login can succeed only against the copy of the user list that the seeding start left
  // behind, because the file is locked the whole time.
  ASSERT_TRUE(core.FormCreate());
  EXPECT_EQ(ui.userText, "Administrator: Jan Kowalski");
  EXPECT_TRUE(core.DatabaseAway());
  EXPECT_TRUE(core.WaitingForDatabase());
  TSpoolEntry entry;
  entry.document = "{\"data\":{\"currency\":\"PLN\",\"mode\":\"Nominal\",\"items\":[]}}";
  entry.confirmed = true;
  core.Spooler()->Keep(entry);
  EXPECT_NE(core.Spooler()->StorePending(), "");
  EXPECT_TRUE(core.Spooler()->WaitsForConnection());
  other.Exec("ROLLBACK");
  // The rollback is not enough in exclusive locking mode: the file becomes free only when the
  // connection is closed.
  other.Close();
  ASSERT_TRUE(posted.RunPosted());  // the retry hands the free file over
  EXPECT_FALSE(core.DatabaseAway());
  EXPECT_EQ(core.Spooler()->Count(), 0u);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM reports"), 1);
  // The user who logged in against the copy stays logged in after the handover and is not asked
  // again.
  EXPECT_EQ(core.Users()->CurrentUserId(), 1);
  core.FormDestroy();
}

TEST_F(AppCoreTest, DamagedDatabaseFoundAfterTheWindowIsShownIsTold) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  {
    TSqlConnection conn;
    conn.Open(dir.path() / "data.dbs");
    // Twenty documents of 3000 characters, about 60000 bytes, spread the table over many pages, so
    // there is enough of it to damage without touching what the start reads.
    for (int i = 0; i < 20; ++i) {
      conn.Exec("INSERT INTO reports (id_user, amount) VALUES (1, 100)");
      conn.Exec(
          "INSERT INTO report_details (id_report, data) VALUES (last_insert_rowid(), "
          "printf('%.3000c', 'x'))");
    }
  }
  test::PageDamage damage(dir.path() / "data.dbs", "report_details");
  TPostedCalls posted;
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);  // the damage is deep in the file: the start itself goes on
  EXPECT_TRUE(ui.messages.empty());
  core->AfterWindowShown();
  // The integrity check reports through a posted call, so its message appears only once the test
  // runs the queue.
  ASSERT_TRUE(posted.RunPosted());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_TRUE(ui.messages[0].text.starts_with("Plik bazy danych „"));
  EXPECT_NE(ui.messages[0].text.find("jest uszkodzony"), std::string::npos);
  EXPECT_NE(ui.messages[0].text.find("Page"), std::string::npos);  // what quick_check found
  EXPECT_NE(ui.messages[0].text.find("kopii zapasowej"), std::string::npos);
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.quickCheck - database integrity: "));
}

TEST_F(AppCoreTest, ReportsWaitInTheUserFolderWhenTheDataFolderCannotTakeThem) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  // Seeding may have created the folder already. It is removed so that a regular file can take its
  // place and the folder cannot be created again.
  fs::remove_all(dir.path() / "spool");
  WriteFileBytes(dir.path() / "spool", "not a folder");
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  core->AfterWindowShown();
  ASSERT_EQ(ui.messages.size(), 1u);
  // The box has to name the second folder of the parameters, because that is where the reports are
  // really kept now.
  EXPECT_NE(ui.messages[0].text.find((dir.path() / "user-spool").string()), std::string::npos);
  core->FormDestroy();
}

#ifndef _WIN32
// A data folder whose disk takes no more data (a process file-size limit stands in for it) is
// told at start, not only found when the first report cannot be stored.
TEST_F(AppCoreTest, AFullDataFolderIsToldAtStart) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  // By default this signal ends the process when a write goes over the limit. Ignored, it lets the
  // write fail with an error that the core can report.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ::getrlimit(RLIMIT_FSIZE, &old);
  rlimit full = old;
  // Half of what the probe writes, so the probe cannot finish. Only the soft limit is lowered,
  // which is what allows the old value to be set again afterwards.
  full.rlim_cur = platform::kFolderProbeBytes / 2;
  ::setrlimit(RLIMIT_FSIZE, &full);
  // Only the start runs under the limit. The old limit and handler are back before the first
  // assertion, so a failing check does not leave them changed for the tests that follow.
  auto core = Start();
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(started) << ::testing::PrintToString(log.Errors());
  core->AfterWindowShown();
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_TRUE(ui.messages[0].text.starts_with("Na dysku z folderem danych „" + dir.path().string() +
                                              "” brakuje wolnego miejsca"))
      << ui.messages[0].text;
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.openDatabase - data folder "));
  core->FormDestroy();
}
#endif

// A step that storing needs failing at start is told, and tried again before the stores: once
// what stood in its way is gone, the next store completes the structure.
TEST_F(AppCoreTest, AFailedUpgradeIsToldAndTriedAgainBeforeAStore) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  {
    TSqlConnection conn;
    conn.Open(dir.path() / "data.dbs");
    // A table of the index's name (left by some other tool) keeps the step from going through.
    conn.Exec("DROP INDEX idx_reports_spool_key");
    // Tables and indexes share one set of names in SQLite, so the index cannot be created while
    // this table exists.
    conn.Exec("CREATE TABLE idx_reports_spool_key (x)");
  }
  ui.logins.push_back(LoginAs("Jan", {"tajne"}));
  auto core = Start();
  ASSERT_TRUE(started);
  core->AfterWindowShown();
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages[0].kind, TMsgKind::Error);
  EXPECT_TRUE(ui.messages[0].text.starts_with("Nie udało się przygotować bazy danych „"))
      << ui.messages[0].text;
  EXPECT_NE(ui.messages[0].text.find("krok 3: there is already a table named "
                                     "idx_reports_spool_key"),
            std::string::npos)
      << ui.messages[0].text;

  // Keeps one new report and tries to store it. An empty result means it was stored, and each call
  // also makes the core look at the unfinished upgrade step again.
  auto storeOne = [&] {
    TSpoolEntry entry;
    entry.document = "{\"data\":{\"currency\":\"PLN\",\"mode\":\"Nominal\",\"items\":[]}}";
    entry.confirmed = true;
    core->Spooler()->Keep(entry);
    return core->Spooler()->StorePending();
  };
  EXPECT_EQ(storeOne(), "") << "the column is there: storing goes on meanwhile";
  EXPECT_TRUE(log.HasPrefix(llWarning, "TfrrMain.checkDatabaseStructure - there is already"));
  {
    TSqlConnection conn;
    conn.Open(dir.path() / "data.dbs");
    // Takes away the obstacle while the core is running, so the next store has to complete the
    // step without a restart.
    conn.Exec("DROP TABLE idx_reports_spool_key");
  }
  EXPECT_EQ(storeOne(), "");
  EXPECT_TRUE(log.Has(llInfo, "TfrrMain.checkDatabaseStructure - upgrade steps completed"));
  // The type has to be part of the condition: the table that stood in the way had the same name
  // and would be counted as well.
  EXPECT_EQ(Count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_reports_spool_key' AND "
                  "type = 'index'"),
            1);
  core->FormDestroy();
}

TEST_F(AppCoreTest, ReportListDoubleClick) {
  Seed({AddUser("Jan", "Kowalski", "tajne"), AddUser("Ewa", "Nowak", "e", kGroupKasjer)});
  {
    TSqlConnection conn;
    conn.Open(dir.path() / "data.dbs");
    // Report 7 has a document to open. Report 8 exists with an empty one, which has to be told
    // apart from a report that can be shown.
    conn.Exec(
        "insert into reports (id, id_user, date, count_type, isSN, amount, direction, note, "
        "currency) values (7, 1, '2024-01-02 10:00:00', 'Nominał', 0, 100, 0, '', 'PLN');"
        "insert into report_details (id_report, data) values (7, '{\"id\":7}');"
        "insert into reports (id, id_user) values (8, 1);"
        "insert into report_details (id_report, data) values (8, '');");
  }
  // The same clicks are made by an administrator, who may edit, and by a cashier, who gets the
  // document read-only.
  for (const auto& [name, pswd, readOnly] :
       {std::tuple{"Jan", "tajne", false}, std::tuple{"Ewa", "e", true}}) {
    SCOPED_TRACE(name);
    TFakeUi fresh;
    fresh.logins.push_back(LoginAs(name, {pswd}));
    TAppCore core(fresh, Params());
    ASSERT_TRUE(core.FormCreate());
    std::vector<std::pair<std::string, bool>> opened;
    // Stands in for the editor window: it notes what it was given, and true means that the user
    // closed it with OK.
    core.SetReportEditor([&](const std::string& doc, bool ro) {
      opened.emplace_back(doc, ro);
      return true;
    });
    fresh.events.clear();
    // An empty cell, text that is no number and a report without data must be turned away before
    // the editor is opened.
    core.dbgReportCellDblClick("");
    core.dbgReportCellDblClick("x7");
    core.dbgReportCellDblClick("8");
    EXPECT_TRUE(opened.empty());
    core.dbgReportCellDblClick("7");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, "{\"id\":7}");
    EXPECT_EQ(opened[0].second, readOnly);
    // The single event also shows that the three refused clicks did not refresh the list, since
    // the events were cleared before them.
    EXPECT_EQ(fresh.events, (std::vector<std::string>{"openList"}));  // refreshed after OK
  }
  EXPECT_TRUE(log.Has(llWarning, "TfrrMain.dbgReportCellDblClick - \"x7\" is not valid report id"));
  EXPECT_TRUE(log.Has(llWarning, "TfrrMain.dbgReportCellDblClick - Report data is empty"));
}

TEST_F(AppCoreTest, UpdatedSwitchShowsTheVersion) {
  Seed({AddUser("Jan", "Kowalski", "tajne")});
  // The case of the letters does not matter, but the slash does: unlike the silent switch, this
  // one is not recognized with a dash.
  for (const auto& [args, shown] : {std::pair{std::vector<std::string>{"/updated"}, true},
                                    std::pair{std::vector<std::string>{"/UPDATED"}, true},
                                    std::pair{std::vector<std::string>{"-UPDATED"}, false},
                                    std::pair{std::vector<std::string>{}, false}}) {
    TFakeUi fresh;
    fresh.logins.push_back(LoginAs("Jan", {"tajne"}));
    TAppCore core(fresh, Params(args));
    ASSERT_TRUE(core.FormCreate());
    // Asked for separately after the start, so the message count of a start without the switch
    // stays at zero.
    core.ShowUpdatedMessageIfAsked();
    ASSERT_EQ(fresh.messages.size(), shown ? 1u : 0u);
    if (shown) {
      EXPECT_EQ(fresh.messages[0].text,
                "Program został pomyślnie zaktualizowany do wersji 1.0.0.0.");
    }
  }
}

}  // namespace
}  // namespace vk
