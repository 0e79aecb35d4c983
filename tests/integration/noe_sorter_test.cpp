// The NOE sorter server with real TCP clients on the loopback address; the main window is a
// small fake whose state is touched on the stand-in user-interface thread only.

#include "integration/noe_sorter.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
// clang-format off
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>
// clang-format on
#else
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/local_time.h"
#include "base/log.h"
#include "integration/command_exec.h"
#include "support/executor_thread.h"
#include "support/log_capture.h"
#include "support/noe_client.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace vk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool Sanitized() {
  const char* v = std::getenv("VK_SANITIZED");
  return v && std::string(v) == "1";
}

struct Denom {
  std::string denom, fit, unfit;
};

// Stands in for the main window: a device, a pending report id and the stored reports.
class FakeMainWindow {
 public:
  void Attach(TNOESorter& server) {
    server.SetOnGetDevices([this](std::optional<std::map<std::string, std::string>>& data) {
      Check();
      if (!hasDevice) return;
      data.emplace();
      (*data)["COM3"] = "Varnel KX-30";
    });
    server.SetOnGetStatus([this](const std::string&, uint8_t& status, std::string&) {
      Check();
      ++statusCalls;
      if (failStatus) throw std::runtime_error("boom");
      status = !hasDevice ? 3 : portOpen ? 0 : 1;
    });
    server.SetOnGetResults([this](const std::string& id, std::string& jsonReports, uint8_t& count) {
      Check();
      nlohmann::ordered_json j;
      j["id"] = id;
      j["result"] = nlohmann::ordered_json::array();
      if (lastAddedReportId > 0) {
        for (const auto& d : reports[lastAddedReportId])
          j["result"].push_back({{"curr", "PLN"},
                                 {"denom", std::stoi(d.denom)},
                                 {"fit", std::stoi(d.fit)},
                                 {"unfit", std::stoi(d.unfit)}});
        count = j["result"].empty() ? 0 : 1;
      }
      jsonReports = j.dump();
    });
    server.SetOnClearResult([this] {
      Check();
      lastAddedReportId = 0;
    });
  }
  // Runs on the user-interface thread, like storing a report does.
  void StoreReport(int id, std::vector<Denom> items) {
    reports[id] = std::move(items);
    lastAddedReportId = id;
  }

  bool hasDevice = true;
  bool portOpen = true;
  bool failStatus = false;
  int lastAddedReportId = 0;
  std::map<int, std::vector<Denom>> reports;
  std::atomic<int> offUiThreadCalls{0};
  std::atomic<int> statusCalls{0};

 private:
  void Check() {
    IUiDispatcher* ui = UiDispatcher();
    if (!ui || !ui->IsUiThread()) ++offUiThreadCalls;
  }
};

const std::string kGetReply = R"({"pro":"Varnel kasjer \u0142","ver":"0.1"})";

class NoeSorterTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override { server_.reset(); }

  void StartServer(const std::function<void(TNOESorterOptions&)>& adjust = {}) {
    server_.reset();
    TNOESorterOptions o;
    o.bindAddress = "127.0.0.1";
    o.logFolder = dir_.path() / "log";
    if (adjust) adjust(o);
    server_ = TNOESorter::Create(0, o);
    server_->SetAppName("Varnel kasjer \xc5\x82");
    server_->SetAppVer("0.1");
    server_->SetOnExternalLog([this](const std::string& text) {
      std::lock_guard lock(extMutex_);
      if (text.rfind("on execute: ", 0) == 0)
        ++passes_;
      else
        dataSeen_.push_back({text, passes_});
    });
    main_.Attach(*server_);
    ASSERT_TRUE(server_->StartServer());
    ASSERT_NE(server_->BoundPort(), 0);
  }

  // Sends a request that must get no reply. A pass of this connection that starts after the
  // request was taken means its reply (if any) has been written; a probe then has to be
  // answered first.
  void ExpectNoReply(TNoeClient& c, const std::string& request) {
    SCOPED_TRACE(request);
    ASSERT_TRUE(c.Send(request));
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(extMutex_);
      for (auto& [text, pass] : dataSeen_)
        if (text == "data: " + request && passes_ > pass) return true;
      return false;
    })) << "request never taken";
    EXPECT_EQ(c.Ask(R"({"cmd":"get"})"), kGetReply);
  }

  // Runs fn on the user-interface thread, as the main window's own work does.
  void OnUi(const std::function<void()>& fn) { ui_.executor().RunAndWait(fn); }

  TempDir dir_;
  ScopedUiThread ui_;
  FakeMainWindow main_;
  TLogCapture log_{10000, 300};
  std::unique_ptr<TNOESorter> server_;
  std::mutex extMutex_;
  int passes_ = 0;
  std::vector<std::pair<std::string, int>> dataSeen_;
};

TEST_F(NoeSorterTest, ExampleExchange) {
  TNoeClient c(server_->BoundPort());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.Ask(R"({"cmd":"getdevices"})"),
            R"({"devices":[{"id":"COM3","name":"Varnel KX-30"}]})");
  EXPECT_EQ(c.Ask(R"({"cmd":"getstatus","id":"COM3"})"), R"({"device_id":"COM3","status":0})");
  EXPECT_EQ(c.Ask(R"({"cmd":"getresult","id":"COM3"})"), R"({"id":"COM3","status":12})");

  OnUi([&] { main_.StoreReport(7, {{"100", "3", "0"}, {"50", "12", "1"}}); });
  const std::string result =
      R"({"id":"COM3","result":[{"curr":"PLN","denom":100,"fit":3,"unfit":0},)"
      R"({"curr":"PLN","denom":50,"fit":12,"unfit":1}]})";
  EXPECT_EQ(c.Ask(R"({"cmd":"getresult","id":"COM3"})"), result);
  EXPECT_EQ(c.Ask(R"({"cmd":"getresult","id":"COM3"})"), result) << "kept until cleared";

  EXPECT_EQ(c.Ask(R"({"cmd":"clear","id":"COM3"})"), R"({"device_id":"COM3","status":0})");
  EXPECT_EQ(c.Ask(R"({"cmd":"getresult","id":"COM3"})"), R"({"id":"COM3","status":12})");

  // Two reports stored one after the other: only the newer one is offered.
  OnUi([&] {
    main_.StoreReport(8, {{"20", "1", "0"}});
    main_.StoreReport(9, {{"10", "5", "2"}});
  });
  EXPECT_EQ(c.Ask(R"({"cmd":"getresult","id":"COM3"})"),
            R"({"id":"COM3","result":[{"curr":"PLN","denom":10,"fit":5,"unfit":2}]})");

  OnUi([&] { main_.portOpen = false; });
  EXPECT_EQ(c.Ask(R"({"cmd":"getstatus","id":"COM3"})"), R"({"device_id":"COM3","status":1})");
  OnUi([&] { main_.hasDevice = false; });
  EXPECT_EQ(c.Ask(R"({"cmd":"getstatus","id":"COM3"})"), R"({"device_id":"COM3","status":3})");
  EXPECT_EQ(main_.offUiThreadCalls.load(), 0);
}

TEST_F(NoeSorterTest, RepliesOfGetAndTechnicalStatus) {
  TNoeClient c(server_->BoundPort());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"cmd":"get"})", kGetReply},  // non-ASCII goes as \u escapes
      {R"({"status":20,"id":"x"})", R"({"id":"x","status":15})"},
      {R"({"status":276,"id":"x"})", R"({"id":"x","status":15})"},  // only the low byte counts
      {R"({"cmd":"nosuch","status":20,"id":"y"})", R"({"id":"y","status":15})"},
      {R"({"cmd":"getstatus","id":"A","extra":[1,2]})", R"({"device_id":"A","status":0})"},
  };
  for (const auto& [request, reply] : cases) EXPECT_EQ(c.Ask(request), reply) << request;
}

TEST_F(NoeSorterTest, RequestsWithoutReplyKeepTheConnection) {
  TNoeClient c(server_->BoundPort());
  ExpectNoReply(c, R"({"cmd":"GET"})");
  EXPECT_TRUE(log_.Has(llWarning, "TCommandExec.Execute - method not registered: GET"));
  ExpectNoReply(c, "hello");
  EXPECT_TRUE(log_.Has(llWarning, "TNovumServer.retrieveData - incorrect json object: hello"));
  ExpectNoReply(c, R"([{"cmd":"get"}])");
  ExpectNoReply(c, R"({"status":5,"id":"x"})");
  ExpectNoReply(c, R"({"cmd":"disconnected"})");
  ExpectNoReply(c, R"({"cmd":"get")");

  OnUi([&] { main_.failStatus = true; });
  ExpectNoReply(c, R"({"cmd":"getstatus","id":"COM3"})");
  EXPECT_TRUE(log_.Has(
      llError, "TCommandExec.Execute - error during execute command: getstatus, error: boom"));
}

TEST_F(NoeSorterTest, TrafficLogRecordsConnectionsAndDataBothWays) {
  {
    TNoeClient c(server_->BoundPort());
    EXPECT_EQ(c.Ask(R"({"cmd":"get"})"), kGetReply);
  }
  ASSERT_TRUE(log_.WaitFor(llInfo, "TNovumServer.hndOnDisconnect - disconnected: 127.0.0.1"));
  EXPECT_TRUE(log_.Has(llInfo, "TNovumServer.hndOnConnect - new tcp client: 127.0.0.1"));

  const std::string date = FormatLocalTime(std::time(nullptr), "%Y-%m-%d");
  const auto file = dir_.path() / "log" / ("novumTcp_" + date + ".log");
  EXPECT_EQ(server_->TrafficLogFile(), file);
  const std::string text = ReadFileBytes(file);
  EXPECT_NE(text.find("Connected"), std::string::npos) << text;
  EXPECT_NE(text.find(R"(Recv: {"cmd":"get"})"), std::string::npos) << text;
  EXPECT_NE(text.find("Sent: " + kGetReply), std::string::npos) << text;
  EXPECT_NE(text.find("Disconnected"), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(date) + " "), std::string::npos) << "entries carry their time";
}

TEST_F(NoeSorterTest, ManyClientsAtOnceAreAllAnswered) {
  const int clients = Sanitized() ? 20 : 100;
  const int requests = Sanitized() ? 10 : 50;
  StartServer([&](TNOESorterOptions& o) { o.maxConnections = clients; });
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      TNoeClient c(server_->BoundPort());
      if (!c.connected()) return;
      for (int k = 0; k < requests; ++k) {
        const std::string id = "c" + std::to_string(i) + "-" + std::to_string(k);
        // Half of the requests reach the main window, half are answered by the server alone.
        bool status = k % 2 == 0;
        std::string reply = c.Ask(status ? R"({"cmd":"getstatus","id":")" + id + R"("})"
                                         : R"({"status":20,"id":")" + id + R"("})");
        std::string want = status ? R"({"device_id":")" + id + R"(","status":0})"
                                  : R"({"id":")" + id + R"(","status":15})";
        if (reply == want)
          ++answered;
        else
          ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), clients * requests);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(main_.offUiThreadCalls.load(), 0);
}

long ResidentKiB() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize / 1024);
#else
  std::string status = ReadFileBytes("/proc/self/status");
  auto pos = status.find("VmRSS:");
  return pos == std::string::npos ? 0 : std::atol(status.c_str() + pos + 6);
#endif
}

// Keeps asking on c until a reply comes; what the peer sent before may still be arriving.
bool AnsweredAgain(TNoeClient& c) {
  const auto until = Clock::now() + 20s;
  while (Clock::now() < until) {
    if (!c.Send(R"({"cmd":"get"})")) return false;
    if (c.Reply(500ms) == kGetReply) return true;
  }
  return false;
}

TEST_F(NoeSorterTest, GarbageAndABurstNeitherCrashNorGrowMemory) {
  std::mt19937 rng(42);
  std::string garbage(200 * 1024, '\0');
  for (char& ch : garbage) ch = static_cast<char>(rng());
  const std::string burst(10 * 1024 * 1024, '{');  // also as deep as JSON nesting gets

  TNoeClient warm(server_->BoundPort());
  ASSERT_EQ(warm.Ask(R"({"cmd":"get"})"), kGetReply);
  const long before = ResidentKiB();

  TNoeClient c(server_->BoundPort());
  ASSERT_TRUE(c.Send(garbage));
  EXPECT_TRUE(AnsweredAgain(c));
  ASSERT_TRUE(c.Send(burst));
  EXPECT_TRUE(AnsweredAgain(c));
  // Deep nesting within the size limit.
  ASSERT_TRUE(c.Send(R"({"cmd":"get","x":)" + std::string(30000, '[')));
  EXPECT_TRUE(AnsweredAgain(c));
  EXPECT_EQ(warm.Ask(R"({"cmd":"get"})"), kGetReply);

  const long grown = ResidentKiB() - before;
  // Sanitizers keep freed memory in quarantine, so the figure says nothing there.
  if (!Sanitized()) {
    EXPECT_LT(grown, 8 * 1024) << "resident memory grew by " << grown << " KiB";
  }
}

TEST_F(NoeSorterTest, StopClosesConnectionsAndThePortCanBeBoundAgain) {
  TNoeClient c(server_->BoundPort());
  ASSERT_EQ(c.Ask(R"({"cmd":"get"})"), kGetReply);
  const uint16_t port = server_->BoundPort();
  server_->StopServer();
  EXPECT_FALSE(server_->Active());
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_TRUE(log_.Has(llInfo, "TNovumServer.hndOnDisconnect - disconnected: 127.0.0.1"));

  TNOESorterOptions o;
  o.bindAddress = "127.0.0.1";
  o.logFolder = dir_.path() / "log";
  TNOESorter again(port, o);
  EXPECT_TRUE(again.StartServer());
  EXPECT_TRUE(again.StartServer()) << "already active";
  EXPECT_EQ(again.BoundPort(), port);

  // A port in use makes the start fail with an exception.
  TNOESorter busy(port, o);
  EXPECT_THROW(busy.StartServer(), std::runtime_error);
  EXPECT_FALSE(busy.Active());
}

// The main window stops the server on its own thread; a client whose callback is waiting for
// that thread at that moment must not hang the program.
TEST_F(NoeSorterTest, StopOnTheUiThreadWhileACallbackWaitsForIt) {
  class CountingUi : public IUiDispatcher {
   public:
    explicit CountingUi(ExecutorThread& e) : exec(e) {}
    void RunAndWait(const std::function<void()>& fn) override {
      ++waiting;
      exec.RunAndWait(fn);
    }
    bool IsUiThread() const override { return exec.IsUiThread(); }
    ExecutorThread& exec;
    std::atomic<int> waiting{0};
  } counting(ui_.executor());
  SetUiDispatcher(&counting);

  TNoeClient c(server_->BoundPort());
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  // Keeps the user-interface thread busy so that the request below has to wait for it.
  auto busy = std::async(std::launch::async, [&] {
    ui_.executor().RunAndWait([&] {
      holding = true;
      released.wait();
      server_->StopServer();
    });
  });
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  ASSERT_TRUE(c.Send(R"({"cmd":"getstatus","id":"COM3"})"));
  ASSERT_TRUE(WaitUntil([&] { return counting.waiting.load() >= 1; }));
  release.set_value();
  if (busy.wait_for(10s) != std::future_status::ready) {
    std::fprintf(stderr, "StopServer on the user-interface thread hangs\n");
    std::abort();
  }
  OnUi([] {});  // the waiting call has had its turn
  EXPECT_EQ(main_.statusCalls.load(), 0) << "a stopped server still reached the main window";
  EXPECT_TRUE(c.ClosedByServer());
  EXPECT_TRUE(log_.WaitFor(llInfo, "TNovumServer.hndOnDisconnect - disconnected: 127.0.0.1"));
  server_.reset();
  SetUiDispatcher(&ui_.executor());
}

#ifndef _WIN32
// The process's threads and descriptors as /proc counts them, under a descriptor limit raised
// for the run: POSIX's.
long StatusField(const char* key) {
  std::string status = ReadFileBytes("/proc/self/status");
  auto pos = status.find(key);
  return pos == std::string::npos ? 0 : std::atol(status.c_str() + pos + std::strlen(key));
}

long OpenDescriptors() {
  long n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
#endif

// What peers made the server write to the main log: how many warnings, how long the longest
// entry.
struct TLogVolume {
  int warnings = 0;
  size_t longest = 0;
};

TLogVolume ServerLogVolume(const TLogCapture& log) {
  TLogVolume volume;
  for (const TLogEntry& e : log.Entries()) {
    if (!e.text.starts_with("TNovumServer") && !e.text.starts_with("TCommandExec")) continue;
    if (e.level == llWarning) ++volume.warnings;
    volume.longest = std::max(volume.longest, e.text.size());
  }
  return volume;
}

#ifndef _WIN32
// A client that holds its connection keeps being answered while the connections of an attacker
// pile up: they take no more than the allowed descriptors and no threads, and while none has
// been idle long enough to give way, those beyond the limit are closed at once.
TEST_F(NoeSorterTest, IdleConnectionsBeyondTheLimitAreClosedAndTheClientIsStillAnswered) {
  const int maxConnections = 16;
  int idle = Sanitized() ? 300 : 1100;
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  if (lim.rlim_cur < static_cast<rlim_t>(idle) + 200) {
    lim.rlim_cur = std::min<rlim_t>(lim.rlim_max, idle + 200);
    setrlimit(RLIMIT_NOFILE, &lim);
    getrlimit(RLIMIT_NOFILE, &lim);
  }
  idle = std::min<int>(idle, static_cast<int>(lim.rlim_cur) - 200);
  ASSERT_GT(idle, maxConnections * 2);
  StartServer([&](TNOESorterOptions& o) {
    o.maxConnections = maxConnections;
    o.evictAfter = std::chrono::hours(1);
  });

  TNoeClient legit(server_->BoundPort());
  ASSERT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply);
  const long threadsBefore = StatusField("Threads:");
  const long descriptorsBefore = OpenDescriptors();

  std::vector<std::unique_ptr<TNoeClient>> attackers;
  for (int i = 0; i < idle; ++i) {
    attackers.push_back(std::make_unique<TNoeClient>(server_->BoundPort()));
    if (i % 100 == 0) {
      EXPECT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply) << "after " << i;
    }
  }
  EXPECT_EQ(legit.Ask(R"({"cmd":"getstatus","id":"COM3"})"), R"({"device_id":"COM3","status":0})");
  EXPECT_TRUE(attackers.back()->ClosedByServer()) << "a connection beyond the limit stays open";
  EXPECT_TRUE(log_.Has(llWarning,
                       "TNovumServer.hndOnConnect - too many tcp clients (16), connection "
                       "refused: 127.0.0.1"));
  // The attacker's own descriptors are ours too; the server may hold at most its limit more.
  EXPECT_LE(OpenDescriptors() - descriptorsBefore, idle + maxConnections);
  EXPECT_LE(StatusField("Threads:"), threadsBefore) << "the server made threads per connection";

  // Once the attacker lets go, newcomers are served again.
  attackers.clear();
  EXPECT_TRUE(WaitUntil([&] {
    TNoeClient fresh(server_->BoundPort());
    return fresh.Ask(R"({"cmd":"get"})") == kGetReply;
  }));
}
#endif

// Twenty connections flooding garbage neither silence a client nor fill the disk: the main log
// takes a bounded number of short warnings, the traffic log stops at its daily cap with one
// notice, and the client is answered throughout.
TEST_F(NoeSorterTest, AFloodIsBoundedInBothLogsAndTheClientIsStillAnswered) {
  // Small enough that every connection's first pass alone (over 1 KB each) goes beyond it.
  const uint64_t cap = 8 * 1024;
  StartServer([&](TNOESorterOptions& o) {
    o.maxConnections = 32;
    o.trafficLogDailyLimit = cap;
  });
  // Entries cut well beyond the length allowed, so that a longer one shows.
  TLogCapture everything(20000, 4096);
  TNoeClient legit(server_->BoundPort());
  ASSERT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply);

  const int senders = 20;
  const size_t each = Sanitized() ? 1024 * 1024 : 4 * 1024 * 1024;
  std::atomic<bool> flooding{true};
  std::vector<std::thread> threads;
  for (int i = 0; i < senders; ++i)
    threads.emplace_back([&, i] {
      std::mt19937 rng(i);
      std::string block(64 * 1024, '\0');
      for (char& ch : block) ch = static_cast<char>(rng());
      // Some send one big request each pass, some many small bad ones.
      if (i % 2) std::fill(block.begin(), block.end(), 'x');
      TNoeClient c(server_->BoundPort());
      for (size_t sent = 0; sent < each; sent += block.size())
        if (!c.Send(block)) break;
    });
  std::thread watcher([&] {
    for (auto& t : threads) t.join();
    flooding = false;
  });
  int asked = 0;
  while (flooding || asked < 3) {
    EXPECT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply);
    ++asked;
  }
  watcher.join();
  EXPECT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply);

  const TLogVolume volume = ServerLogVolume(everything);
  EXPECT_LE(volume.warnings, 22) << "warnings per minute are limited";
  EXPECT_LE(volume.longest, 1200u) << "peer text in the main log is cut";
  // On a slow (sanitized, busy) machine the server may still be working through the flood's
  // passes; the client's own traffic reaches the cap in any case.
  std::string traffic = ReadFileBytes(server_->TrafficLogFile());
  for (int i = 0; i < 500 && traffic.find("Daily limit") == std::string::npos; ++i) {
    EXPECT_EQ(legit.Ask(R"({"cmd":"get"})"), kGetReply);
    traffic = ReadFileBytes(server_->TrafficLogFile());
  }
  EXPECT_LE(traffic.size(), cap + 1024);
  EXPECT_NE(traffic.find("Daily limit of 8192 bytes reached"), std::string::npos);
  EXPECT_EQ(traffic.find("Daily limit", traffic.find("Daily limit") + 1), std::string::npos)
      << "one notice per hour";
}

// With every slot taken, a newcomer takes the slot of the connection idle longest: one that has
// trickled bytes all along without ever completing a request counts as idle since it connected,
// and a client that asked once and then kept quiet stays.
TEST_F(NoeSorterTest, ANewcomerEvictsTheConnectionIdleLongestAndTricklingIsIdle) {
  StartServer([&](TNOESorterOptions& o) {
    o.maxConnections = 2;
    o.evictAfter = 0ms;
  });
  TNoeClient trickler(server_->BoundPort());
  ASSERT_TRUE(log_.WaitFor(llInfo, "TNovumServer.hndOnConnect - new tcp client: 127.0.0.1"));
  TNoeClient quiet(server_->BoundPort());
  ASSERT_EQ(quiet.Ask(R"({"cmd":"get"})"), kGetReply);
  // Bytes in several passes after the quiet client's request, none of them a request.
  for (const char* piece : {"{", "\"cmd\"", ":"}) {
    ASSERT_TRUE(trickler.Send(piece));
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(extMutex_);
      return !dataSeen_.empty() && dataSeen_.back().first == std::string("data: ") + piece;
    }));
  }

  TNoeClient newcomer(server_->BoundPort());
  EXPECT_EQ(newcomer.Ask(R"({"cmd":"get"})"), kGetReply);
  EXPECT_TRUE(trickler.ClosedByServer());
  EXPECT_EQ(quiet.Ask(R"({"cmd":"get"})"), kGetReply) << "a quiet client is not cut for that";
  EXPECT_TRUE(log_.Has(llInfo,
                       "TNovumServer.hndOnConnect - every tcp client slot taken, closed the one "
                       "idle longest: 127.0.0.1"));
}

// Only the listed addresses get in; an empty list lets anyone in.
TEST_F(NoeSorterTest, OnlyAllowedClientsAreServed) {
  struct Case {
    const char* list;
    bool served;
  };
  for (const Case& c : {Case{"", true}, Case{"10.0.0.5, 127.0.0.1", true},
                        Case{"127.0.0.0/8", true}, Case{"10.0.0.5", false}}) {
    SCOPED_TRACE(c.list);
    StartServer([&](TNOESorterOptions& o) { o.allowedClients = TClientFilter::Parse(c.list); });
    TNoeClient client(server_->BoundPort());
    if (c.served) {
      EXPECT_EQ(client.Ask(R"({"cmd":"get"})"), kGetReply);
    } else {
      EXPECT_TRUE(client.ClosedByServer());
      EXPECT_TRUE(
          log_.WaitFor(llWarning,
                       "TNovumServer.hndOnConnect - tcp client not allowed, connection refused: "
                       "127.0.0.1"));
    }
  }
}

TEST(CommandExecTest, RegistryRunsReplacesAndReports) {
  TLogCapture log;
  TCommandExec exec;
  exec.RegisterCommand("echo", [](const std::string& d) { return "1:" + d; });
  exec.RegisterCommand("echo", [](const std::string& d) { return "2:" + d; });
  exec.RegisterCommand(
      "fail", [](const std::string&) -> std::string { throw std::runtime_error("broken"); });
  std::string res = "old";
  EXPECT_TRUE(exec.Execute("echo", "x", res));
  EXPECT_EQ(res, "2:x");
  res = "old";
  EXPECT_FALSE(exec.Execute("Echo", "x", res));
  EXPECT_EQ(res, "");
  EXPECT_TRUE(log.Has(llWarning, "TCommandExec.Execute - method not registered: Echo"));
  res = "old";
  EXPECT_FALSE(exec.Execute("fail", "x", res));
  EXPECT_EQ(res, "");
  EXPECT_TRUE(
      log.Has(llError, "TCommandExec.Execute - error during execute command: fail, error: broken"));
}

}  // namespace
}  // namespace vk::test
