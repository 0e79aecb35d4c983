// The integration objects as the application keeps them: creation from the configuration, the
// status labels, the stored report forwarded to SoftNet and defBank (with the cashier's
// corrections), the four NOE request handlers, and one background run end to end: a simulated
// counting machine, the database, the SoftNet folder and a NOE client over real TCP.
#include "app/integrations.h"

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>
#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_core.h"
#include "app/reception_fixture.h"
#include "integration/defbank_client.h"
#include "integration/softnet_controller.h"
#include "support/fake_dialogs.h"
#include "support/noe_client.h"

#ifndef _WIN32
// POSIX leaves this declaration to the program. Simulator hands the pointer to posix_spawn, so the
// child runs with the test's own environment.
extern char** environ;
#endif

namespace vk {
namespace {

using namespace test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A defBank service on the loopback address. The address pattern takes ports of two to four
// digits only, so the server looks for a free one among those.
class DefBankServer {
 public:
  // The order matters: the port is bound on the test's thread before the listening thread starts,
  // so port_ never changes afterwards and Address() can read it without the lock.
  DefBankServer() {
    // One request per connection: a kept-alive connection would hold up the server's stop.
    server_.set_keep_alive_max_count(1);
    // The handler runs on the server's threads while the test reads, hence the mutex. Body and
    // path are added under one lock, so Bodies()[i] and Paths()[i] belong to the same request. The
    // pattern accepts any path: a wrong one shows up in Paths() and not as a failed request.
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      bodies_.push_back(req.body);
      paths_.push_back(req.path);
      res.status = 201;
      res.set_content("{}", "application/json");
    });
    // Stops at the first port that binds. When all 200 attempts fail, port_ stays 0 and the
    // expectation below reports it.
    for (int attempt = 0; attempt < 200 && port_ == 0; ++attempt) {
      // Gives ports 2000 to 9998, starting at a place that depends on the process id, so that test
      // processes running side by side seldom try the same ones. With process id 1000 the first
      // candidate is 2000 + 7000 = 9000, the next 9037, and attempt 27 wraps round to 2000. 37 and
      // 7999 have no common factor, so the 200 candidates all differ.
      const int candidate = 2000 + (getpid() * 7 + attempt * 37) % 7999;
      if (server_.bind_to_port("127.0.0.1", candidate)) port_ = candidate;
    }
    EXPECT_GT(port_, 0);
    // listen_after_bind() blocks until stop() is called, so it needs a thread of its own.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the loop to run, so that a test neither sends a request nor stops the server
    // before there is a loop to act on.
    WaitUntil([this] { return server_.is_running(); });
  }
  ~DefBankServer() {
    // stop() makes listen_after_bind() return, and only then can the join succeed. The join has to
    // come before the members go: the thread uses server_, and destroying a std::thread that is
    // still joinable ends the process.
    server_.stop();
    thread_.join();
  }
  std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Returns a copy made under the lock, so the caller can index it while further requests arrive.
  std::vector<std::string> Bodies() {
    std::lock_guard lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> Paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> bodies_, paths_;
};

#ifndef _WIN32
// The simulated counting machine, run as the separate program it is (varnel-sim publishes a
// pseudo-terminal, which Windows has not).
class Simulator {
 public:
  // The list of arguments is completed before the first pointer is taken, because argv points into
  // the strings of `all` and a later insertion could move them. posix_spawn does not search PATH,
  // so argv[0] is the full path.
  explicit Simulator(const std::vector<std::string>& args) {
    std::vector<std::string> all{(fs::path(VK_BIN_DIR) / "varnel-sim").string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn returns the error instead of setting errno, and leaves the pid unspecified on
    // failure. Setting it to -1 keeps started() false and the destructor from signalling a process
    // that is not ours.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  // Kills a machine that is still running when a test ends early, then reaps it so that no zombie
  // stays. Once Wait() has reaped the child its pid may belong to another process, which is why
  // ended_ is checked first.
  ~Simulator() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit code, -1 when it did not end in time.
  int Wait() {
    // Stays -1 unless the child is reaped within the time WaitUntil allows. A second call after a
    // successful one also gives -1, as there is no child left to wait for.
    int code = -1;
    WaitUntil([&] {
      int st = 0;
      // With WNOHANG, waitpid returns 0 at once while the child runs, so the polling can give up
      // in time instead of blocking for good.
      if (::waitpid(pid_, &st, WNOHANG) != pid_) return false;
      ended_ = true;
      // A normal end gives the exit code itself; an end by signal gives 128 plus its number, as
      // shells do, so SIGKILL (9) reads as 137 and cannot pass for success.
      code = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return true;
    });
    return code;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};
#endif

// A report document of two denominations, as a parser writes it.
std::string Document(const std::string& mode, const std::string& denom, const std::string& fit) {
  // The arguments go into the JSON text unescaped, so they must hold no quotes or backslashes.
  // They need not be numbers: a voucher line passes "BON" and "x". The second item is fixed at two
  // notes of 50.
  return R"({"time":"2024-03-05T14:07:09.120Z","header":{"date":"2024-03-05","time":"14:07:09",)"
         R"("machineId":"7","user":"1"},"title":{"title":"T"},"data":{"currency":"PLN","mode":")" +
         mode + R"(","items":[{"denom":")" + denom + R"(","fit":")" + fit +
         R"(","unfit":"1","amount":"0"},{"denom":"50","fit":"2","unfit":"0","amount":"100"}]}})";
}

// `extra` follows the [GENERAL] keys directly, so it has to open a section of its own unless its
// keys are meant for [GENERAL]. Device 7 is the KX-12.
std::string Ini(const std::string& extra) {
  return "[GENERAL]\ndevice=7\nport=COM3\ntask=0\n" + extra;
}

// The peers get the report as the parser read it: the cashier's corrections, direction and remark
// are stored, but SoftNet and defBank are made for the machine's own figures.
TEST_F(ReceptionTest, StoredReportIsForwardedAsTheParserReadIt) {
  // Started before the configuration is written, because its port is known only once it is bound.
  DefBankServer defBank;
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  userId = 12;
  Start(Ini("[integration]\nsoftnetactive=1\nsoftnetpath=" + softnet.string() +
            "\n[defBankOptions]\nactive=1\nhost=" + defBank.Address() +
            "\nuser=kasa\npassword=Sekret\nmoneyCounterId=77\n"));
  // An ASSERT in such a lambda leaves only the lambda, not the test: the lines after OnUi still
  // run when one fails. The cashier name is the user id padded to three characters, so 12 gives
  // "012".
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    ASSERT_NE(integrations->SoftNetController(), nullptr);
    ASSERT_NE(integrations->DefbankController(), nullptr);
    EXPECT_EQ(integrations->SoftNetController()->CashierName(), "012");
    EXPECT_EQ(ui.defBankText, "defBank: WŁ");
    reception->SetAfterReportHandler(TAfterReport::Editor);
  });

  // The machine counted two 100 notes too few; the cashier corrects it and chooses cash-out.
  ui.editor = [](TCalculating* r, bool, std::vector<std::string>* changes, TSqlQuery*) {
    // Item 4 is the 100 denomination. The machine's total is 20 + 60 + 300 + 100 + 100 = 580;
    // raising the count from 1 to 3 adds 200, hence the 780 expected in the database.
    r->data.items[4].fit = "3";
    r->direction = kDirectionPayOut;
    r->note = "poprawione\r\nprzez kasjera";
    changes->push_back("Utworzenie raportu");
    return kEditorOk;
  };
  OnUi([&] { reception->setRawReportData(FixtureText("kx12/report.txt")); });
  const std::vector<StoredRow> rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].direction, kDirectionPayOut);
  EXPECT_EQ(rows[0].amount, 780);

  // Still one note of 100 and a total of 580, although the row just read holds 780. The file is
  // named after the cashier and the currency.
  EXPECT_EQ(ReadFileBytes(softnet / "NOM012.EUR"), "CASH\r\n580.00 5x4;10x6;20x15;50x2;100x1\r\n");
  ASSERT_EQ(defBank.Bodies().size(), 1u);
  EXPECT_EQ(defBank.Paths()[0], "/api/cash-box/money-counters/77/nominals");
  const nlohmann::json body = nlohmann::json::parse(defBank.Bodies()[0]);
  // The cashier chose a direction, but the report as parsed has none, so the message must not
  // carry an operation type.
  EXPECT_FALSE(body.contains("operationType"));
  EXPECT_EQ(body["moneyCountedValue"]["amount"], 580);
  EXPECT_EQ(body["nominals"].back(), (nlohmann::json{{"symbol", "100"}, {"volume", 1}}));

  // A cancelled editor forwards nothing.
  ui.editor = nullptr;
  OnUi([&] { reception->setRawReportData(FixtureText("kx12/report.txt")); });
  EXPECT_EQ(defBank.Bodies().size(), 1u);
}

TEST_F(ReceptionTest, VoucherReportIsExportedToSoftNetButNotSentToDefBank) {
  DefBankServer defBank;
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  Start(
      "[GENERAL]\ndevice=8\nport=COM3\ntask=0\n[KX22PLUXEE]\nenabled=1\n"
      "[integration]\nsoftnetactive=1\nsoftnetpath=" +
      softnet.string() + "\n[defBankOptions]\nactive=1\nhost=" + defBank.Address() +
      "\nmoneyCounterId=5\n");
  OnUi([&] {
    ASSERT_TRUE(reception->prepareDefaultDevice());
    reception->SetAfterReportHandler(TAfterReport::Background);
    reception->setRawReportData(FixtureText("kx22/pluxee.txt"));
  });
  ASSERT_EQ(RowCount(), 1u);
  // Nobody logged in: the cashier id the rule gives for user -1.
  EXPECT_TRUE(fs::exists(softnet / "NOM0-1.PLUXEE"));
  // The SoftNet file of the same report exists, so forwarding did run and defBank was left out on
  // purpose. The banknote report below then shows that the defBank connection works, so the empty
  // list is not due to a dead link.
  EXPECT_TRUE(defBank.Bodies().empty());

  // A banknote report goes to both.
  OnUi([&] { reception->setRawReportData(FixtureText("kx22/standard.txt")); });
  ASSERT_EQ(RowCount(), 2u);
  ASSERT_EQ(defBank.Bodies().size(), 1u);
  // Stored in background mode: no direction was chosen, so no operation type.
  EXPECT_FALSE(nlohmann::json::parse(defBank.Bodies()[0]).contains("operationType"));
}

TEST(DefBankAddress, Pattern) {
  // The accepted form is a lower-case scheme, a host and an optional port of two to four digits,
  // with nothing after it. The rejected cases each break one part: a trailing slash, an upper-case
  // scheme, no scheme, a hyphen in the host, five digits, one digit, a trailing dot, an empty
  // text.
  const struct {
    const char* host;
    std::optional<std::string> address;
  } cases[] = {
      {"https://bank.example.com:8443", "https://bank.example.com:8443"},
      {"https://bank.example.com", "https://bank.example.com"},
      {"http://10.0.0.7:8080", "http://10.0.0.7:8080"},
      {"https://bank.example.com/", std::nullopt},
      {"HTTPS://bank.example.com", std::nullopt},
      {"bank.example.com", std::nullopt},
      {"https://my-bank.example", std::nullopt},
      {"https://bank.example:84431", std::nullopt},
      {"https://bank.example:8", std::nullopt},
      {"https://bank.example.", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DefBankBaseAddress(c.host), c.address) << c.host;
}

TEST_F(ReceptionTest, DefBankLogNeverShowsThePassword) {
  Start(
      Ini("[defBankOptions]\nactive=1\nhost=https://bank.example:8443\nuser=kasa\n"
          "password=Tajne-Haslo-1\nmoneyCounterId=9\n"));
  {
    TTestLog debug(true);
    OnUi([&] {
      integrations->createDefbankIntegration();
      EXPECT_EQ(ui.defBankText, "defBank: WŁ");
      EXPECT_EQ(integrations->DefbankController()->Hostname(), "https://bank.example:8443");
      EXPECT_EQ(integrations->DefbankCounterId(), "9");
      // A host that no longer matches keeps the client of the earlier login.
      configuration->SaveSettings("defBankOptions", "host", "https://bank.example/");
      // Reads the host saved just above. The label turns to the error text while the controller
      // stays, so the label and the controller have to be checked separately.
      integrations->createDefbankIntegration();
      EXPECT_EQ(ui.defBankText, "defBank: BŁĄD");
      EXPECT_NE(integrations->DefbankController(), nullptr);
    });
  }
  // The mask is eight asterisks for a password of 13 characters, so it does not give away the
  // length. Both outcomes are checked, as success and failure write different lines; the last
  // check then covers the whole log.
  EXPECT_TRUE(log.Has(llDebug,
                      "TfrrMain.createDefbankIntegration - created FDefbankController "
                      "object (user=kasa, password=********, "
                      "hostname=https://bank.example:8443)"));
  EXPECT_TRUE(log.Has(llWarning,
                      "TfrrMain.createDefbankIntegration - can't parse defBank "
                      "configuration (host=https://bank.example/, user=kasa, "
                      "password=********, counterId=9)"));
  EXPECT_FALSE(log.Mentions("Tajne-Haslo-1"));
}

TEST_F(ReceptionTest, SoftNetCashierIdComesFromTheLastSoftNetUserOrTheLoggedInUser) {
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  userId = 7;
  Start(Ini(""));
  // With no SoftNet user remembered, the logged-in user 7 gives "007". A remembered id wins over
  // it and is used without its surrounding spaces and without padding. The controller is created
  // again before the name is read the second time.
  OnUi([&] {
    integrations->createSoftNetController(softnet.string());
    EXPECT_EQ(integrations->SoftNetController()->CashierName(), "007");
    configuration->SetSoftNetLastUserId("  K42 ");
    integrations->createSoftNetController(softnet.string());
    EXPECT_EQ(integrations->SoftNetController()->CashierName(), "K42");
  });
}

TEST_F(ReceptionTest, NoeHandlersAnswerDeviceStatusAndLastResult) {
  Start(Ini(""));
  OnUi([&] {
    // No controller.
    std::optional<std::map<std::string, std::string>> devices;
    // The handler has to fill the optional even when there is nothing to list: an empty map, not a
    // missing one.
    integrations->hndNoeOnGetDevice(devices);
    ASSERT_TRUE(devices.has_value());
    EXPECT_TRUE(devices->empty());
    // The outputs start with values the handler must replace: 0 has to become 3 and "x" has to
    // become empty, so a handler that wrote nothing would fail. Below, `count` starts at 9 for the
    // same reason.
    uint8_t status = 0;
    std::string message = "x";
    integrations->hndNoeOnGetStatus("COM3", status, message);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(message, "");

    // A controller whose port is not open.
    ASSERT_TRUE(reception->prepareDefaultDevice());
    integrations->hndNoeOnGetDevice(devices);
    EXPECT_EQ(*devices, (std::map<std::string, std::string>{{"COM3", "Varnel KX-12"}}));
    status = 0;
    // An empty id is answered too. Status 1 stands for a controller with its port closed, where 3
    // above meant no controller at all.
    integrations->hndNoeOnGetStatus("", status, message);
    EXPECT_EQ(status, 1);

    // Nothing stored yet.
    std::string json;
    uint8_t count = 9;
    integrations->hndNoeOnGetResult("d1", json, count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(R"({"id":"d1","result":[]})"));
    // Drops earlier messages, so that the list compared at the end holds just the five clicks made
    // from here on.
    ui.messages.clear();
    integrations->sblbNoeStatusClick();

    // Two reports stored: the second is the pending one.
    ASSERT_TRUE(reception->EditAndSaveReportInBackground(Document("MIX", "100", "1")));
    ASSERT_TRUE(reception->EditAndSaveReportInBackground(Document("Pluxee", "BON", "x")));
    integrations->hndNoeOnGetResult("d1", json, count);
    // One report is counted although the result lists two denominations: the count is of reports,
    // not of lines.
    EXPECT_EQ(count, 1);
    // Texts that are not whole numbers (the voucher line) reach the client as -1.
    EXPECT_EQ(nlohmann::json::parse(json), nlohmann::json::parse(R"({"id":"d1","result":[
        {"curr":"PLN","denom":-1,"fit":-1,"unfit":1},
        {"curr":"PLN","denom":50,"fit":2,"unfit":0}]})"));

    // Without a server there is no queue to speak of.
    integrations->sblbNoeStatusClick();
    // Port 0 lets the system choose a free port; this test calls the handlers directly and needs
    // no connection.
    integrations->creareNovumServer(0);
    ASSERT_NE(integrations->NovumServer(), nullptr);
    EXPECT_EQ(ui.noeText, "NOEServer: OK");
    // A new server starts with an empty queue.
    integrations->sblbNoeStatusClick();
    ASSERT_TRUE(reception->EditAndSaveReportInBackground(Document("MIX", "100", "4")));
    integrations->sblbNoeStatusClick();
    integrations->hndNoeOnClearResult();
    integrations->hndNoeOnGetResult("d1", json, count);
    EXPECT_EQ(count, 0);
    integrations->sblbNoeStatusClick();
    // One message for each click, in order: nothing stored, reports stored but no server, a new
    // server, report 3 waiting, and the queue cleared. The two reports stored before the server
    // existed never show up as queued, so the only id named is 3.
    EXPECT_EQ(ui.messages, (std::vector<std::string>{
                               "Brak raportów w kolejce do wysłania",
                               "Brak raportów w kolejce do wysłania",
                               "Brak raportów w kolejce do wysłania",
                               "Raport w kolejce do wysłania, id: 3",
                               "Brak raportów w kolejce do wysłania",
                           }));
  });
}

TEST_F(ReceptionTest, NoeServerLifecycle) {
  const uint16_t port = FreeLoopbackPort();
  Start(Ini(""));
  OnUi([&] {
    integrations->creareNovumServer(port);
    ASSERT_NE(integrations->NovumServer(), nullptr);
    EXPECT_EQ(ui.noeText, "NOEServer: OK");
  });
  EXPECT_TRUE(log.Has(llInfo,
                      "TfrrMain.creareNovumServer - created novum server, listening "
                      "port: " +
                          std::to_string(port)));
  {
    // The inner block closes this connection before the server is replaced below. No device was
    // prepared in this test, so the status is 3.
    TNoeClient client(port);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.AskJson(R"({"cmd":"get"})"),
              nlohmann::json::parse(R"({"pro":"Varnel kasjer","ver":"0.1"})"));
    EXPECT_EQ(client.AskJson(R"({"cmd":"getstatus","id":"COM3"})"),
              nlohmann::json::parse(R"({"device_id":"COM3","status":3})"));
  }

  // A port that is taken: logged without a source, no server, the label says so.
  OnUi([&] {
    // The squatter takes a port chosen by the system and reports it through BoundPort(), so the
    // collision is certain and needs no fixed number.
    TNOESorterOptions options;
    options.bindAddress = "127.0.0.1";
    options.logFolder = dir.path() / "log";
    auto squatter = TNOESorter::Create(0, options);
    ASSERT_TRUE(squatter->StartServer());
    integrations->creareNovumServer(squatter->BoundPort());
    // The server that ran on the first port is gone as well: a failed creation leaves none, not
    // the earlier one.
    EXPECT_EQ(integrations->NovumServer(), nullptr);
    EXPECT_EQ(ui.noeText, "NOEServer: --");
  });
  EXPECT_TRUE(log.HasPrefix(llError, " - "));

  // A logout stops the server.
  OnUi([&] {
    // Uses the first port again, which works only if the earlier server has released it.
    integrations->creareNovumServer(port);
    ASSERT_NE(integrations->NovumServer(), nullptr);
    integrations->StopNovumServerAtLogout();
    EXPECT_EQ(integrations->NovumServer(), nullptr);
    EXPECT_EQ(ui.noeText, "NOEServer: --");
  });
  EXPECT_FALSE(TNoeClient(port).connected());
}

// The main window as the application core sees it, with the reception's part as well.
struct CoreWindow : TNoWindow, IReceptionUi {
  // Stands in for the login dialog without showing anything: the core sets the callbacks and the
  // mode, then either executes it or asks for background mode. It keeps a reference to the window,
  // which must outlive it.
  struct Login : ILoginDialog {
    explicit Login(CoreWindow& w) : window(w) {}
    void SetCallbacks(const TLoginCallbacks& c) override { callbacks = c; }
    void SetFormMode(TLoginMode m, bool) override { mode = m; }
    // Only the first administrator is ever created; a login itself is never confirmed.
    bool Execute() override {
      if (mode != lmAddAdmin || !callbacks.OnAddNewUser) return false;
      // The callback gets the address of a local object, valid only during the call. Its result
      // becomes the dialog's answer, so a refused administrator counts as a cancelled dialog.
      TUser admin(0, kGroupAdministrator, 1, "Jan", "Kowalski", "tajne", "", "", "");
      return callbacks.OnAddNewUser(&admin);
    }
    // The flag is true only when a callback is set and reports success, so the test can tell a
    // background start that failed from one that worked.
    void StartBackgroundModeQuietly() override {
      window.backgroundStarted = callbacks.OnBackgroundMode && callbacks.OnBackgroundMode(true);
    }
    CoreWindow& window;
    TLoginCallbacks callbacks;
    TLoginMode mode = lmLoginUser;
  };

  // Gives back the answer passed in, so no message can hold up the run.
  TMsgAnswer ShowMessage(TMsgKind, const std::string&, TMsgButtons, TMsgAnswer a) override {
    return a;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override {
    return std::make_unique<Login>(*this);
  }
  void SetNoeStatusText(const std::string& t) override { noeText = t; }
  void LogToWindow(const std::string& t) override { debugWindow.push_back(t); }

  // Counts the call and cancels. The silent start must store its report without coming here, so
  // the test expects the count to stay 0.
  int ShowReportDetails(TCalculating*, bool, std::vector<std::string>*, TSqlQuery*,
                        const TConfirmReport&) override {
    ++editorShown;
    return kEditorCancel;
  }
  // The remaining dialogs answer with nothing, as if cancelled, and the setters below that no
  // check needs do nothing.
  std::optional<std::string> GetSerialData(const std::string&, TRS232*) override { return {}; }
  std::optional<TPortChoice> SelectPort(const std::vector<std::string>&, const std::string&,
                                        const std::string&, bool) override {
    return {};
  }
  std::optional<fs::path> ChooseTextFile() override { return {}; }
  void SetDeviceText(const std::string& t) override { deviceText = t; }
  void SetStatusText(const std::string&) override {}
  void SetStatusHint(const std::string&) override {}
  void SetDefBankStatusText(const std::string&) override {}
  void SetDeviceChecked(int) override {}
  void SetComConnectEnabled(bool) override {}
  void SetComConnectState(bool, const std::string&) override {}
  void RefreshReportList() override {}

  bool backgroundStarted = false;
  int editorShown = 0;
  std::string noeText, deviceText;
  std::vector<std::string> debugWindow;
};

TEST_F(ReceptionTest, SilentStartOfTheApplicationCoreReceivesAndForwardsInBackground) {
  Pty pty;
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  const uint16_t noePort = FreeLoopbackPort();
  WriteFileBytes(dir.path() / "tallomat3.ini",
                 BackgroundIni(7, pty.path(),
                               "[integration]\nnoeactive=1\nnoeport=" + std::to_string(noePort) +
                                   "\nsoftnetactive=1\nsoftnetpath=" + softnet.string() + "\n"));
  TAppStartParams params;
  params.databaseFile = dir.path() / "data.dbs";
  params.configFile = dir.path() / "tallomat3.ini";
  params.programFile = dir.path() / "bin" / "varnel-kasjer";
  params.args = {"/silent"};
  params.sidSource = [] { return std::string("S-1-5-21-1"); };
  // Declared before the core, and so destroyed after it: the core is given a reference to this
  // window.
  CoreWindow window;
  std::unique_ptr<TAppCore> core;
  OnUi([&] {
    core = std::make_unique<TAppCore>(window, params);
    ASSERT_TRUE(core->FormCreate());
    EXPECT_TRUE(core->LockFormAfterCreate());
    EXPECT_TRUE(window.backgroundStarted);
    EXPECT_EQ(window.deviceText, "Varnel KX-12");
    EXPECT_EQ(window.noeText, "NOEServer: OK");
  });

  pty.Write(FixtureBytes("kx12/report.txt"));
  // The report arrives in the background, so the id is polled, and each reading is made on the UI
  // thread, where the core is created and used.
  ASSERT_TRUE(
      WaitUntil([&] { return OnUiGet<int32_t>([&] { return core->LastAddedReportId(); }) == 1; }));
  EXPECT_TRUE(fs::exists(softnet / "NOM0-1.EUR"));
  {
    TNoeClient client(noePort);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.AskJson(R"({"cmd":"getresult","id":"a"})")["result"].size(), 5u);
  }
  OnUi([&] {
    EXPECT_EQ(window.editorShown, 0);
    // Ends the program's work while the core object still exists, so that the released reception
    // and the closed server can be checked before the core is destroyed.
    core->FormDestroy();
    EXPECT_EQ(core->Reception(), nullptr);
  });
  // The server went with the program's end.
  EXPECT_FALSE(TNoeClient(noePort).connected());
  // Destroys the core on the UI thread; left to the end of the test, it would be destroyed on the
  // test's own thread.
  OnUi([&] { core.reset(); });
}

#ifndef _WIN32
TEST_F(ReceptionTest, BackgroundRunEndToEnd) {
  const fs::path softnet = dir.path() / "softnet";
  fs::create_directories(softnet);
  const fs::path link = dir.path() / "kx12";
  const uint16_t noePort = FreeLoopbackPort();
  Start(BackgroundIni(7, link.string(),
                      "[integration]\nnoeactive=1\nnoeport=" + std::to_string(noePort) +
                          "\nsoftnetactive=1\nsoftnetpath=" + softnet.string() + "\n"));

  // Three reports, the last with other counts, so that the NOE client can tell them apart. The
  // machine ends each one with its end sequence itself.
  std::string report = FixtureBytes("kx12/report.txt");
  while (report.ends_with("\r\n")) report.resize(report.size() - 2);
  // Puts back exactly one line end after all of them were cut off, so the last line is complete
  // and no blank line precedes the machine's end sequence.
  report += "\r\n";
  std::string last = report;
  // 13 is the length of the text searched for. One more note of 100 raises the total from 580 to
  // 680. If the fixture lacked this line, find would give npos and replace would throw, so the
  // test could not go on with three equal reports.
  last.replace(last.find("EUR 100 1 100"), 13, "EUR 100 2 200");
  const fs::path first = dir.path() / "first.txt", second = dir.path() / "second.txt";
  WriteFileBytes(first, report);
  WriteFileBytes(second, last);
  Simulator machine({"--model", "7", "--port", link.string(), "--gap-ms", "30", "--baud", "0",
                     first.string(), first.string(), second.string()});
  ASSERT_TRUE(machine.started());
  // The port in the configuration is this link, so background mode may be switched on only after
  // the simulator has made it.
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(link); }));

  ASSERT_TRUE(OnUiGet<bool>([&] { return reception->hndOnBackgroundMode(true); }));
  ASSERT_TRUE(WaitUntil([&] { return RowCount() == 3; }));
  EXPECT_EQ(machine.Wait(), 0);

  for (const StoredRow& row : Rows()) EXPECT_TRUE(row.noUser);
  // Only the third report is left, with 100x2 and 680: each export replaces the file of the same
  // cashier and currency instead of adding to it.
  EXPECT_EQ(ReadFileBytes(softnet / "NOM0-1.EUR"), "CASH\r\n680.00 5x4;10x6;20x15;50x2;100x2\r\n");

  TNoeClient client(noePort);
  ASSERT_TRUE(client.connected());
  const nlohmann::json devices = client.AskJson(R"({"cmd":"getdevices"})");
  EXPECT_EQ(devices, nlohmann::json::parse(R"({"devices":[{"id":")" + link.string() +
                                           R"(","name":"Varnel KX-12"}]})"));
  const nlohmann::json result = client.AskJson(R"({"cmd":"getresult","id":"kx"})");
  OnUi([&] { EXPECT_EQ(ui.noeText, "NOEServer: OK"); });
  EXPECT_EQ(OnUiGet<int32_t>([&] { return store->LastAddedReportId(); }), 3);
  ASSERT_EQ(result["result"].size(), 5u) << result;
  EXPECT_EQ(result["id"], "kx");
  // The client gets numbers where the report document holds texts. The count of 2 marks the last
  // report, as the first two have 1 here.
  EXPECT_EQ(result["result"][4],
            (nlohmann::json{{"curr", "EUR"}, {"denom", 100}, {"fit", 2}, {"unfit", 0}}));
  EXPECT_EQ(client.AskJson(R"({"cmd":"clear","id":"kx"})")["status"].is_number(), true);
  // After the clear the answer carries a status and no "result" field, unlike the direct call of
  // the handler, which gives an empty list.
  EXPECT_EQ(client.AskJson(R"({"cmd":"getresult","id":"kx"})"),
            nlohmann::json::parse(R"({"id":"kx","status":12})"));
}
#endif

}  // namespace
}  // namespace vk
