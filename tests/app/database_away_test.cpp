// A desk whose database cannot be reached when it starts: the program starts all the same (also
// the silent background start), receives from a real pseudo-terminal into the outbox, says so in
// the status bar and once from the tray, and delivers every report once when the test's own
// PostgreSQL server comes up; a cashier logs in against the copy of the user list kept at the
// last start, and the wrong passwords typed meanwhile end up in the database's count.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/reception_fixture.h"
#include "storage/report_spool.h"
#include "support/postgres_server.h"
#include "users/user_cache.h"

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;

constexpr int kKx12 = 7;
constexpr const char* kAwayNote = "Brak połączenia z bazą danych – raporty są zachowywane lokalnie";

// One showing of the login window: given the callbacks, the window's result.
using TLoginScript = std::function<bool(const TLoginCallbacks&)>;

class TScriptedLogin : public ILoginDialog {
 public:
  TScriptedLogin(std::deque<TLoginScript>& scripts, int& quietStarts)
      : FScripts(scripts), FQuietStarts(quietStarts) {}
  void SetCallbacks(const TLoginCallbacks& c) override { FCallbacks = c; }
  void SetFormMode(TLoginMode, bool) override {}
  bool Execute() override {
    if (FScripts.empty()) return false;
    TLoginScript script = std::move(FScripts.front());
    FScripts.pop_front();
    return script(FCallbacks);
  }
  void StartBackgroundModeQuietly() override {
    ++FQuietStarts;
    if (FCallbacks.OnBackgroundMode) FCallbacks.OnBackgroundMode(true);
  }

 private:
  std::deque<TLoginScript>& FScripts;
  int& FQuietStarts;
  TLoginCallbacks FCallbacks;
};

// The main window with the reception's part, recording what it was asked to show. Used on the
// stand-in user-interface thread only.
struct TDeskUi : IAppUi, IReceptionUi {
  std::deque<TLoginScript> logins;
  int quietStarts = 0;
  std::vector<std::string> messages, trayMessages, outboxNotes;
  std::string userText, outboxNote;
  bool locked = false;

  TMsgAnswer ShowMessage(TMsgKind, const std::string& text, TMsgButtons,
                         TMsgAnswer answer) override {
    messages.push_back(text);
    return answer;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    return std::make_unique<TScriptedLogin>(logins, quietStarts);
  }
  bool ShowUserManagement() override { return false; }
  std::optional<fs::path> ChooseFile(const TFileRequest&) override { return {}; }
  void PrepareWindow() override {}
  void AddIntegrationMenuEntry() override {}
  void SetVersionText(const std::string&) override {}
  void SetLockedMode(bool on) override { locked = on; }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void RequestTerminate() override {}
  void SetUserText(const std::string& t) override { userText = t; }
  void SetNoeStatusText(const std::string&) override {}
  void SetAutorunChecked(bool) override {}
  void SetSidLoginChecked(bool) override {}
  void OpenReportList() override {}
  void CloseReportList() override {}
  void LogToWindow(const std::string&) override {}

  int ShowReportDetails(TCalculating*, bool, std::vector<std::string>*, TSqlQuery*,
                        const TConfirmReport&) override {
    return kEditorCancel;
  }
  std::optional<std::string> GetSerialData(const std::string&, TRS232*) override { return {}; }
  std::optional<TPortChoice> SelectPort(const std::vector<std::string>&, const std::string&,
                                        const std::string&, bool) override {
    return {};
  }
  std::optional<fs::path> ChooseTextFile() override { return {}; }
  void SetDeviceText(const std::string&) override {}
  void SetStatusText(const std::string&) override {}
  void SetDefBankStatusText(const std::string&) override {}
  void SetStatusHint(const std::string&) override {}
  void SetDeviceChecked(int) override {}
  void SetComConnectEnabled(bool) override {}
  void SetComConnectState(bool, const std::string&) override {}
  void SetOutboxNote(const std::string& text) override {
    outboxNote = text;
    outboxNotes.push_back(text);
  }
  void ShowTrayMessage(const std::string&, const std::string& text) override {
    trayMessages.push_back(text);
  }
  void RefreshReportList() override {}
};

TLoginScript AddAdministrator() {
  return [](const TLoginCallbacks& c) {
    TUser user(0, kGroupAdministrator, 1, "Jan", "Kowalski", "tajne", "", "", "");
    return c.OnAddNewUser && c.OnAddNewUser(&user);
  };
}

// Types each password in turn and ends with OK at the first one accepted, Cancel otherwise;
// every attempt's outcome goes to outcomes.
TLoginScript Type(std::vector<std::string> passwords, std::vector<TLoginStatus>* outcomes) {
  return [=](const TLoginCallbacks& c) {
    for (const auto& [id, user] : c.OnNeedUsersBaseList()) {
      if (user.name != "Jan") continue;
      for (const std::string& p : passwords) {
        const TLoginStatus status = c.OnPasswordVerify(id, p).status;
        outcomes->push_back(status);
        if (status == TLoginStatus::Ok) return true;
      }
    }
    return false;
  };
}

// The server is up again when the test leaves, however it leaves: the program's other tests
// share it.
class TServerStopped {
 public:
  explicit TServerStopped(TPostgresServer& server) : FServer(server) { FServer.Stop(); }
  ~TServerStopped() {
    if (!FServer.Running()) FServer.Start();
  }

 private:
  TPostgresServer& FServer;
};

// A host that takes connections and never says a word: a frozen server, a partition that still
// lets the handshake through.
class TSilentHost {
 public:
  TSilentHost() {
#ifdef _WIN32
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
#endif
    FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    EXPECT_EQ(::bind(FSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    EXPECT_EQ(::listen(FSocket, 16), 0);
#ifdef _WIN32
    int len = sizeof sa;
#else
    socklen_t len = sizeof sa;
#endif
    ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&sa), &len);
    FPort = ntohs(sa.sin_port);
  }
  ~TSilentHost() {
#ifdef _WIN32
    ::closesocket(FSocket);
#else
    ::close(FSocket);
#endif
  }
  int Port() const {
    return FPort;
  }

 private:
#ifdef _WIN32
  SOCKET FSocket;
#else
  int FSocket = -1;
#endif
  int FPort = 0;
};

class DatabaseAwayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
    SetEnvironment("XDG_DATA_HOME", (dir.path() / "xdg-data").string());
  }
  void TearDown() override {
    OnUi([&] { core.reset(); });
    EXPECT_TRUE(WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  }
  static TPostgresServer& server() { return TPostgresServer::Shared(); }

  void WriteIni(const std::string& extra = "") {
    WriteFileBytes(dir.path() / "tallomat3.ini", PostgresSettingsIni(target) + extra);
  }
  // Starts the program on the stand-in user-interface thread; whether the start went through.
  bool StartCore(std::vector<std::string> args = {}) {
    TAppStartParams p;
    p.databaseFile = dir.path() / "data.dbs";
    p.configFile = dir.path() / "tallomat3.ini";
    p.programFile = dir.path() / "bin" / "varnel-kasjer";
    p.args = std::move(args);
    p.sidSource = [] { return std::string("S-1-22-1-1000"); };
    p.spoolFolders = {dir.path() / "spool"};
    p.spooler.firstPause = std::chrono::milliseconds(20);
    p.spooler.maxPause = std::chrono::milliseconds(200);
    p.databaseRetry = {std::chrono::milliseconds(20), std::chrono::milliseconds(200)};
    return OnUiGet<bool>([&] {
      core = std::make_unique<TAppCore>(ui, p);
      const bool started = core->FormCreate();
      if (started) core->Users()->SetHashIterations(1000);
      return started;
    });
  }
  void StopCore() {
    OnUi([&] {
      if (core) core->FormDestroy();
      core.reset();
    });
  }
  // The first start on the server: the administrator, and with it the copy of the user list.
  void Seed() {
    ui.logins = {AddAdministrator(), Type({"tajne"}, &outcomes)};
    ASSERT_TRUE(StartCore());
    StopCore();
    outcomes.clear();
    ui.messages.clear();
  }
  // A fresh database whose commits survive the server's immediate stop (the test server trades
  // that for speed).
  void CreateDatabase(const std::string& name) {
    target = server().CreateDatabase(name);
    TSqlConnection c;
    c.OpenPostgres(target);
    c.Exec("ALTER DATABASE " + name + " SET synchronous_commit = on");
  }
  static std::string BackgroundIni(const std::string& port) {
    return "[GENERAL]\ndevice=" + std::to_string(kKx12) + "\nport=" + port +
           "\ntask=1\nautoconnect=0\nenableBackgroundMode=1\n";
  }

  void OnUi(const std::function<void()>& fn) { uiThread.executor().RunAndWait(fn); }
  template <class T>
  T OnUiGet(const std::function<T()>& fn) {
    T value{};
    OnUi([&] { value = fn(); });
    return value;
  }
  size_t Waiting() {
    return OnUiGet<size_t>([&] { return core->Spooler()->Spool().Count(); });
  }
  // Asked on a connection of the test's own.
  int64_t ServerInt(const std::string& sql) {
    TSqlConnection c;
    c.OpenPostgres(target);
    TSqlQuery q(c);
    q.Open(sql);
    return q.AsInteger(0);
  }

  TempDir dir;
  ScopedUiThread uiThread;
  TLogCapture log;
  TDeskUi ui;
  TPgTarget target;
  std::vector<TLoginStatus> outcomes;
  std::unique_ptr<TAppCore> core;
};

TEST_F(DatabaseAwayTest, ASilentStartWithTheServerAwayReceivesAndDeliversOnceItIsBack) {
  VK_REQUIRE_POSTGRES(server());
  CreateDatabase("away_silent");
  Pty pty;
  WriteIni();
  Seed();
  WriteIni(BackgroundIni(pty.path()));
  {
    TServerStopped stopped(server());
    ASSERT_TRUE(StartCore({"/silent"}));
    OnUi([&] {
      EXPECT_TRUE(core->LockFormAfterCreate());
      EXPECT_EQ(ui.quietStarts, 1);
      // No box: neither the one that ended the program nor any other.
      EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
      EXPECT_TRUE(core->WaitingForDatabase());
      EXPECT_TRUE(core->DatabaseAway());
      EXPECT_EQ(ui.outboxNote, kAwayNote);
      ASSERT_EQ(ui.trayMessages.size(), 1u);
      EXPECT_TRUE(ui.trayMessages[0].starts_with("Brak połączenia z bazą danych."));
    });
    for (int i = 1; i <= 3; ++i) pty.Write(Kx12Report(i));
    ASSERT_TRUE(WaitUntil([&] { return Waiting() == 3; }));
    OnUi([&] {
      // Kept, and still said once only.
      EXPECT_EQ(ui.outboxNote, kAwayNote);
      EXPECT_EQ(ui.trayMessages.size(), 1u);
      EXPECT_TRUE(core->WaitingForDatabase());
    });
    ASSERT_TRUE(server().Start()) << server().Error();
  }
  // The retry finds the server, and the outbox goes: each report once, in order.
  ASSERT_TRUE(WaitUntil([&] { return Waiting() == 0; }, std::chrono::seconds(60)));
  EXPECT_EQ(ServerInt("SELECT COUNT(*) FROM reports"), 3);
  EXPECT_EQ(ServerInt("SELECT COUNT(DISTINCT spool_key) FROM reports"), 3);
  TSqlConnection c;
  c.OpenPostgres(target);
  TSqlQuery q(c);
  q.Open("SELECT d.data FROM reports r JOIN report_details d ON d.id_report = r.id ORDER BY r.id");
  for (int i = 1; i <= 3; ++i, q.Next()) {
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(nlohmann::json::parse(q.AsString(0))["header"].value("time", ""), TimeText(i));
  }
  OnUi([&] {
    EXPECT_FALSE(core->WaitingForDatabase());
    EXPECT_FALSE(core->DatabaseAway());
    EXPECT_TRUE(core->Connection().IsPostgres());
    EXPECT_EQ(ui.outboxNote, "");
    ASSERT_EQ(ui.trayMessages.size(), 2u);
    EXPECT_TRUE(ui.trayMessages[1].starts_with("Baza danych jest znów dostępna."));
    EXPECT_TRUE(ui.messages.empty()) << ui.messages.front();
  });
  // A report arriving now is stored at once.
  pty.Write(Kx12Report(4));
  ASSERT_TRUE(WaitUntil([&] { return ServerInt("SELECT COUNT(*) FROM reports") == 4; }));
  EXPECT_EQ(Waiting(), 0u);
}

// The copy holds hashes only, for the owner only. A login while away is checked against it;
// wrong passwords count there as they would in the database, survive a restart, and reach the
// database's count once it is reached.
TEST_F(DatabaseAwayTest, ALoginWhileTheServerIsAwayUsesTheCopyAndLosesNoWrongPassword) {
  VK_REQUIRE_POSTGRES(server());
  CreateDatabase("away_login");
  WriteIni();
  Seed();
  const fs::path copy = dir.path() / kUserCacheFileName;
  const std::string text = ReadFileBytes(copy);
  EXPECT_EQ(text.find("tajne"), std::string::npos);
  EXPECT_NE(text.find("pbkdf2-sha512$"), std::string::npos);
#ifndef _WIN32
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
  {
    TServerStopped stopped(server());
    // A wrong password, then the right one: logged in, with the window's usual outcome.
    ui.logins = {Type({"zle", "tajne"}, &outcomes)};
    ASSERT_TRUE(StartCore());
    EXPECT_EQ(outcomes, (std::vector<TLoginStatus>{TLoginStatus::WrongPassword, TLoginStatus::Ok}));
    OnUi([&] {
      EXPECT_EQ(ui.userText, "Administrator: Jan Kowalski");
      EXPECT_TRUE(core->LoggedIn());
      EXPECT_TRUE(core->DatabaseAway());
    });
    StopCore();
    // Five wrong ones set off the wait; the right one is then not even checked.
    outcomes.clear();
    ui.logins = {Type({"a", "b", "c", "d", "e", "tajne"}, &outcomes)};
    EXPECT_FALSE(StartCore());
    ASSERT_EQ(outcomes.size(), 6u);
    EXPECT_EQ(outcomes[4], TLoginStatus::WrongPassword);
    EXPECT_EQ(outcomes[5], TLoginStatus::Waiting);
    StopCore();
    // The wait survives a restart that still finds no server.
    outcomes.clear();
    ui.logins = {Type({"tajne"}, &outcomes)};
    EXPECT_FALSE(StartCore());
    EXPECT_EQ(outcomes, (std::vector<TLoginStatus>{TLoginStatus::Waiting}));
    StopCore();
    ASSERT_TRUE(server().Start()) << server().Error();
  }
  // The server's start counts them: the account waits there too.
  outcomes.clear();
  ui.logins = {Type({"tajne"}, &outcomes)};
  EXPECT_FALSE(StartCore());
  EXPECT_EQ(outcomes, (std::vector<TLoginStatus>{TLoginStatus::Waiting}));
  StopCore();
  EXPECT_EQ(ServerInt("SELECT login_failures FROM users WHERE name = 'Jan'"), 5);
  EXPECT_GT(ServerInt("SELECT login_locked_until FROM users WHERE name = 'Jan'"),
            ServerInt("SELECT EXTRACT(EPOCH FROM now())::bigint"));
  const std::optional<TUserCache> kept = ReadUserCache(copy);
  ASSERT_TRUE(kept);
  for (const auto& [id, account] : *kept) EXPECT_TRUE(account.awayFailures.empty());
}

// A server host that never answers does not hold a start that can go on without it for the
// whole connect time-out: the desk starts from its copy, and the server is looked for later.
TEST_F(DatabaseAwayTest, AHostThatNeverAnswersDoesNotHoldTheStart) {
  VK_REQUIRE_POSTGRES(server());
  CreateDatabase("away_host");
  WriteIni();
  Seed();
  TSilentHost host;
  TPgTarget silent = target;
  silent.port = host.Port();
  WriteFileBytes(dir.path() / "tallomat3.ini", PostgresSettingsIni(silent));
  ui.logins = {Type({"tajne"}, &outcomes)};
  ASSERT_TRUE(StartCore());
  EXPECT_EQ(outcomes, (std::vector<TLoginStatus>{TLoginStatus::Ok}));
  OnUi([&] { EXPECT_TRUE(core->WaitingForDatabase()); });
  EXPECT_TRUE(log.HasPrefix(llError, "TfrrMain.openDatabase - database server not reached: "));
  StopCore();
}

// Without a copy (the desk never reached its database) a start that needs a login cannot be
// checked: it ends with the reason; background mode still starts.
TEST_F(DatabaseAwayTest, WithoutACopyOnlyBackgroundModeStarts) {
  VK_REQUIRE_POSTGRES(server());
  CreateDatabase("away_nocopy");
  TServerStopped stopped(server());
  WriteIni();
  EXPECT_FALSE(StartCore());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_NE(ui.messages[0].find("brak zachowanej na tym komputerze listy użytkowników"),
            std::string::npos)
      << ui.messages[0];
  StopCore();
  ui.messages.clear();
  Pty pty;
  WriteIni(BackgroundIni(pty.path()));
  ASSERT_TRUE(StartCore()) << (ui.messages.empty() ? "" : ui.messages.front());
  OnUi([&] {
    EXPECT_TRUE(core->LockFormAfterCreate());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("logowanie będzie możliwe"), std::string::npos);
  });
}

}  // namespace
}  // namespace vk
