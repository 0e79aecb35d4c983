// What the report reception and integration tests share: a real report database and
// configuration in a temporary folder, a stand-in user-interface thread, a fake main window that
// records what it was asked to show, a pseudo-terminal standing in for the serial cable and a log
// recorder. Every call into the reception runs on the stand-in user-interface thread, as in the
// program.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#endif
#include <algorithm>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_ui.h"
#include "app/integrations.h"
#include "app/reception_ui.h"
#include "app/report_reception.h"
#include "app/report_spooler.h"
#include "base/log.h"
#include "config/configuration.h"
#include "device/rs232.h"
#include "model/calculating.h"
#include "platform/codepage.h"
#include "storage/database.h"
#include "storage/report_spool.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/environment.h"
#include "support/executor_thread.h"
#include "support/log_capture.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/wait_until.h"
#include "users/dm_users.h"

namespace vk::test {

using namespace std::chrono_literals;

inline bool Sanitized() {
  const char* v = std::getenv("VK_SANITIZED");
  return v && std::string(v) == "1";
}

// The serial cable; the write fails the test when the line is gone.
class Pty : public PseudoTerminal {
 public:
  Pty() {
    if (!ok()) ADD_FAILURE() << "openpty failed";
  }
  void Write(std::string_view bytes) {
    if (!PseudoTerminal::Write(bytes)) ADD_FAILURE() << "write to the pty failed: " << errno;
  }
};

// The main window as the reception sees it. Called on the user-interface thread only; the
// tests read it there too.
struct FakeReceptionUi : IReceptionUi, IAppDialogs {
  using TEditor = std::function<int(TCalculating*, bool, std::vector<std::string>*, TSqlQuery*)>;

  // The report editor; cancels when unset.
  TEditor editor;
  int editorShown = 0;
  bool lastHistoryGiven = false;

  // The port window: the answer, or a window that does not exist yet.
  std::optional<TPortChoice> portChoice;
  bool portWindowMissing = false;
  int portWindowShown = 0;
  std::string portDevName, portDefaultCom;
  bool portPreset = false;

  std::function<std::optional<std::string>(const std::string&, TRS232*)> acquisition;
  int acquisitionShown = 0;
  std::optional<std::filesystem::path> textFile;

  std::string deviceText, statusText, noeText, defBankText, comCaption;
  int checkedDevice = -1;
  bool comEnabled = true;
  bool comChecked = false;
  int refreshes = 0;
  std::vector<std::string> debugWindow;
  std::vector<std::string> messages;
  std::string statusHint;
  // Every status text in the order it was set.
  std::vector<std::string> statusHistory;

  // Runs the editor as the window does: on OK the confirmation decides whether it closes; a
  // refused confirmation asks the editor again (as a second press of OK), up to editorRetries.
  int ShowReportDetails(TCalculating* report, bool readOnly, std::vector<std::string>* changes,
                        TSqlQuery* history, const TConfirmReport& confirm) override {
    ++editorShown;
    lastHistoryGiven = history != nullptr;
    for (int attempt = 0;; ++attempt) {
      const size_t linesBefore = changes ? changes->size() : 0;
      const int result = editor ? editor(report, readOnly, changes, history) : kEditorCancel;
      if (result != kEditorOk || !confirm) return result;
      const std::string refusal = confirm();
      if (refusal.empty()) return kEditorOk;
      editorRefusals.push_back(refusal);
      if (changes) changes->resize(linesBefore);
      if (attempt >= editorRetries) return kEditorCancel;
      if (beforeEditorRetry) beforeEditorRetry();
    }
  }
  // What the refused confirmations said, and how often OK is pressed again after one.
  std::vector<std::string> editorRefusals;
  int editorRetries = 0;
  std::function<void()> beforeEditorRetry;
  size_t unsavedReports = 0;
  size_t mostUnsavedReports = 0;  // the highest count ever shown
  std::vector<std::string> trayMessages;
  void SetUnsavedReports(size_t count) override {
    unsavedReports = count;
    mostUnsavedReports = std::max(mostUnsavedReports, count);
  }
  // The status-bar note of the outbox, and every note set, in order.
  std::string outboxNote;
  std::vector<std::string> outboxNotes;
  void SetOutboxNote(const std::string& text) override {
    outboxNote = text;
    outboxNotes.push_back(text);
  }
  void ShowTrayMessage(const std::string&, const std::string& text) override {
    trayMessages.push_back(text);
  }
  // The status bar's count of kept texts no report could be read from.
  size_t refusedTexts = 0;
  void SetRefusedTexts(size_t count) override { refusedTexts = count; }
  std::optional<std::string> GetSerialData(const std::string& eot, TRS232* port) override {
    ++acquisitionShown;
    return acquisition ? acquisition(eot, port) : std::nullopt;
  }
  std::optional<TPortChoice> SelectPort(const std::vector<std::string>&, const std::string& devName,
                                        const std::string& defaultCom,
                                        bool setDefRunAsTask) override {
    if (portWindowMissing) throw std::runtime_error("port window is not available");
    ++portWindowShown;
    portDevName = devName;
    portDefaultCom = defaultCom;
    portPreset = setDefRunAsTask;
    return portChoice;
  }
  std::optional<std::filesystem::path> ChooseTextFile() override { return textFile; }
  void SetDeviceText(const std::string& t) override { deviceText = t; }
  void SetStatusText(const std::string& t) override {
    statusText = t;
    statusHistory.push_back(t);
  }
  void SetStatusHint(const std::string& hint) override { statusHint = hint; }
  void SetNoeStatusText(const std::string& t) override { noeText = t; }
  void SetDefBankStatusText(const std::string& t) override { defBankText = t; }
  void SetDeviceChecked(int type) override { checkedDevice = type; }
  void SetComConnectEnabled(bool enabled) override { comEnabled = enabled; }
  void SetComConnectState(bool checked, const std::string& caption) override {
    comChecked = checked;
    comCaption = caption;
  }
  void RefreshReportList() override { ++refreshes; }
  void LogToWindow(const std::string& text) override {
    debugWindow.push_back(text);
    if (onLogToWindow) onLogToWindow(text);
  }
  std::function<void(const std::string&)> onLogToWindow;
  void NotifySuspectReport(int count) override { suspectNotices.push_back(count); }
  std::vector<int> suspectNotices;

  TMsgAnswer ShowMessage(TMsgKind, const std::string& text, TMsgButtons,
                         TMsgAnswer answer) override {
    messages.push_back(text);
    if (text == kDiscardReceivedQuestion) return discardAnswers.empty() ? discardAnswer : Next();
    return answer;
  }
  // How the cashier answers the question before a cancelled received report is dropped: the
  // prepared answers in order, then discardAnswer.
  TMsgAnswer discardAnswer = TMsgAnswer::Yes;
  std::vector<TMsgAnswer> discardAnswers;
  TMsgAnswer Next() {
    const TMsgAnswer a = discardAnswers.front();
    discardAnswers.erase(discardAnswers.begin());
    return a;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override { return nullptr; }
  bool ShowUserManagement() override { return false; }
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest&) override { return {}; }
};

// One stored report row with its document.
struct StoredRow {
  int64_t id = 0;
  bool noUser = true;
  int64_t user = 0;
  int64_t direction = 0;
  std::string mode, note;
  double amount = 0;
  std::string data;
};

// The database, the configuration, the integrations and the reception of one test.
class ReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The protected defBank password is kept with a per-user key; keep it out of the real home.
    SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
  }
  void TearDown() override {
    OnUi([&] {
      reception.reset();
      integrations.reset();
      spooler.reset();
      store.reset();
      query.reset();
      users.reset();
      if (connection.IsOpen()) connection.Close();
    });
    // A hand-over the user-interface thread took over may still sit in its queue.
    EXPECT_TRUE(WaitUntil([] { return TRS232::OutstandingHandOvers() == 0; }));
  }

  // Writes the configuration file and creates everything the reception needs.
  void Start(const std::string& ini) {
    WriteFileBytes(dir.path() / "tallomat3.ini", ini);
    OnUi([&] {
      configuration = std::make_unique<TConfiguration>(dir.path() / "tallomat3.ini");
      OpenNewDatabase(connection, dir.path() / "data.dbs");
      query = std::make_unique<TSqlQuery>(connection);
      store = std::make_unique<TReportStore>(*query);
      integrations = std::make_unique<TIntegrations>(
          *configuration, *query, *store, [this] { return userId; }, ui, ui);
      TNOESorterOptions noe;
      noe.bindAddress = "127.0.0.1";
      noe.logFolder = dir.path() / "log";
      integrations->SetNoeServerOptions(noe);
      spooler = std::make_unique<TReportSpooler>(
          std::make_unique<TFileReportSpool>(std::vector<std::filesystem::path>{SpoolFolder()}),
          *store, connection, spoolerOptions);
      reception = std::make_unique<TReportReception>(
          *configuration, *query, *spooler, [this] { return userId; }, ui, ui, integrations.get());
      reception->SetPortEnumerator([] { return std::vector<std::string>{"COM1", "COM2"}; });
    });
  }

  void OnUi(const std::function<void()>& fn) { uiThread.executor().RunAndWait(fn); }
  template <class T>
  T OnUiGet(const std::function<T()>& fn) {
    T value{};
    OnUi([&] { value = fn(); });
    return value;
  }
  bool WaitOnUi(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    return WaitUntil([&] { return OnUiGet<bool>(condition); }, limit);
  }

  std::vector<StoredRow> Rows() {
    std::vector<StoredRow> rows;
    OnUi([&] {
      TSqlQuery q(connection);
      q.Open(
          "SELECT r.id, r.id_user, r.direction, r.count_type, r.note, r.amount, d.data "
          "FROM reports r LEFT JOIN report_details d ON d.id_report = r.id ORDER BY r.id");
      for (; !q.Eof(); q.Next()) {
        StoredRow row;
        row.id = q.AsInteger(0);
        row.noUser = q.IsNull(1);
        row.user = q.IsNull(1) ? 0 : q.AsInteger(1);
        row.direction = q.AsInteger(2);
        row.mode = q.AsString(3);
        row.note = q.AsString(4);
        row.amount = q.AsFloat(5);
        row.data = q.IsNull(6) ? "" : q.AsString(6);
        rows.push_back(std::move(row));
      }
      q.Close();
    });
    return rows;
  }
  int64_t Count(const std::string& table) {
    return OnUiGet<int64_t>([&] {
      TSqlQuery q(connection);
      q.Open("SELECT COUNT(*) FROM " + table);
      const int64_t n = q.AsInteger(0);
      q.Close();
      return n;
    });
  }
  size_t RowCount() { return static_cast<size_t>(Count("reports")); }

  // The ini of a device read in the background on port.
  static std::string BackgroundIni(int device, const std::string& port,
                                   const std::string& extra = "") {
    return "[GENERAL]\ndevice=" + std::to_string(device) + "\nport=" + port +
           "\ntask=1\nautoconnect=0\nenableBackgroundMode=1\n" + extra;
  }

  // Shortens the worker's pause between polls, so that long runs stay quick.
  void FastPolling() {
    OnUi([&] {
      ASSERT_NE(reception->DevController(), nullptr);
      reception->DevController()->Rs232()->SetPollInterval(1ms);
    });
  }

  TempDir dir;
  ScopedUiThread uiThread;
  TLogCapture log;
  FakeReceptionUi ui;
  int32_t userId = kNoUserId;
  std::unique_ptr<TConfiguration> configuration;
  TSqlConnection connection;
  std::unique_ptr<TSqlQuery> query;
  std::unique_ptr<TReportStore> store;
  std::unique_ptr<TdmUsers> users;
  std::unique_ptr<TIntegrations> integrations;
  std::unique_ptr<TReportSpooler> spooler;
  std::unique_ptr<TReportReception> reception;
  // Short pauses, so that a test waits for an automatic retry briefly.
  TSpoolerOptions spoolerOptions{
      std::chrono::milliseconds(20), std::chrono::milliseconds(200), 50, {}};

  std::filesystem::path SpoolFolder() const { return dir.path() / "spool"; }
};

// The printed report of a fixture as the machine sends it (8-bit code page bytes).
inline std::string FixtureBytes(const std::string& relative) {
  return ReadFileBytes(FixturePath(relative));
}
inline std::string FixtureText(const std::string& relative) {
  return platform::DecodeCp1250(FixtureBytes(relative));
}

// The KX-12 fixture with its time line set to i seconds after midnight, so that every report
// of a run can be told apart (and its place in the run read back from the stored document).
inline std::string TimeText(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", i / 3600, (i / 60) % 60, i % 60);
  return text;
}
inline std::string Kx12Report(int i) {
  std::string bytes = FixtureBytes("kx12/report.txt");
  const size_t at = bytes.find("14:07:09");
  EXPECT_NE(at, std::string::npos);
  bytes.replace(at, 8, TimeText(i));
  return bytes;
}
// The same report as the reception is handed it, decoded.
inline std::string Kx12ReportText(int i) {
  return platform::DecodeCp1250(Kx12Report(i));
}
inline std::string HeaderTime(const StoredRow& row) {
  return nlohmann::json::parse(row.data)["header"].value("time", "");
}

// A free TCP port on the loopback address (nobody listens on it at this moment).
inline uint16_t FreeLoopbackPort() {
#ifdef _WIN32
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  int len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::closesocket(fd);
  return ntohs(sa.sin_port);
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
#endif
}

}  // namespace vk::test
