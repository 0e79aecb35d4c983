// Background reception end to end: the time from the last byte of a report's end sequence
// written to the serial line (a pseudo-terminal) to the moment its row is committed, with the
// serial worker at its production polling pace, the program's log written as it writes it and
// every text shown in the real debug window, filled to its bound beforehand as after a few
// hundred reports. For scale, the same run measures parsing the report alone and storing it
// alone.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>

#include "app/app_ui.h"
#include "app/reception_ui.h"
#include "app/report_reception.h"
#include "app/report_spooler.h"
#include "app/ui/debug_form.h"
#include "base/codepage.h"
#include "base/log.h"
#include "base/ui/qt_text.h"
#include "base/ui_dispatch.h"
#include "config/configuration.h"
#include "device/device_types.h"
#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_spool.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stand-in user-interface thread, with the application object the debug window needs; it
// notes when each call it ran has finished, which for a report handed over by the serial worker
// is the moment its row was committed.
class UiThread : public IUiDispatcher {
 public:
  UiThread() : thread_([this] { Loop(); }) { SetUiDispatcher(this); }
  ~UiThread() override {
    SetUiDispatcher(nullptr);
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void RunAndWait(const std::function<void()>& fn) override {
    if (IsUiThread()) {
      fn();
      return;
    }
    std::promise<void> done;
    auto result = done.get_future();
    {
      std::lock_guard lock(mutex_);
      queue_.push_back([&] {
        try {
          fn();
          done.set_value();
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      });
    }
    cv_.notify_all();
    result.get();
  }
  bool IsUiThread() const override { return std::this_thread::get_id() == thread_.get_id(); }

  // Waits for the next call after the count given to finish; its finishing time.
  Clock::time_point WaitForCallAfter(uint64_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return finished_ > count; });
    return lastFinished_;
  }
  uint64_t Finished() {
    std::lock_guard lock(mutex_);
    return finished_;
  }

 private:
  void Loop() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_reception";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job();
      {
        std::lock_guard lock(mutex_);
        ++finished_;
        lastFinished_ = Clock::now();
      }
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  uint64_t finished_ = 0;
  Clock::time_point lastFinished_;
  std::thread thread_;
};

// The main window's part in reception: every text received and its document go into the debug
// window, which is never shown (background mode); nothing else has a window.
struct DebugWindowOnly : IReceptionUi, IAppDialogs {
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
  void SetNoeStatusText(const std::string&) override {}
  void SetDefBankStatusText(const std::string&) override {}
  void SetStatusHint(const std::string&) override {}
  void SetDeviceChecked(int) override {}
  void SetComConnectEnabled(bool) override {}
  void SetComConnectState(bool, const std::string&) override {}
  void RefreshReportList() override {}
  void LogToWindow(const std::string& text) override { debug->LogToWindow(Q(text)); }
  TMsgAnswer ShowMessage(TMsgKind, const std::string&, TMsgButtons, TMsgAnswer a) override {
    return a;
  }
  std::unique_ptr<ILoginDialog> CreateLoginDialog() override { return nullptr; }
  bool ShowUserManagement() override { return false; }
  std::optional<std::filesystem::path> ChooseFile(const TFileRequest&) override { return {}; }

  std::unique_ptr<TfrmDebug> debug;
};

fs::path Kx12File() {
  return fs::path(VK_FIXTURES_DIR) / "kx12" / "report.txt";
}

// A database, a configuration, the log and a reception reading a pseudo-terminal in the
// background.
class Setup {
 public:
  Setup() {
    std::string tmpl = (fs::temp_directory_path() / "vk-bench-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    char name[256] = {};
    openpty(&master_, &slave_, name, nullptr, nullptr);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    {
      std::ofstream ini(dir_ / "tallomat3.ini");
      ini << "[GENERAL]\ndevice=7\nport=" << name << "\ntask=1\nautoconnect=0\n";
    }
    OpenLog(dir_ / "varnel-kasjer", dir_ / "log");
    ui_.RunAndWait([&] {
      window_.debug = std::make_unique<TfrmDebug>();
      const QString text = Q(DecodeCp1250(ReadFile(Kx12File())));
      for (int size = 0; size < TfrmDebug::kMaxCharacters; size += int(text.size()))
        window_.debug->LogToWindow(text);
      configuration_ = std::make_unique<TConfiguration>(dir_ / "tallomat3.ini");
      test::OpenNewDatabase(connection_, dir_ / "data.dbs");
      query_ = std::make_unique<TSqlQuery>(connection_);
      store_ = std::make_unique<TReportStore>(*query_);
      spooler_ = std::make_unique<TReportSpooler>(
          std::make_unique<TFileReportSpool>(std::vector<fs::path>{dir_ / "spool"}), *store_,
          connection_);
      reception_ = std::make_unique<TReportReception>(
          *configuration_, *query_, *spooler_, [] { return -1; }, window_, window_, nullptr);
      reception_->hndOnBackgroundMode(true);
    });
    // The worker has opened the line once its state change has been handed over (the call
    // after the setup itself).
    while (ui_.Finished() < 2) std::this_thread::sleep_for(1ms);
  }
  ~Setup() {
    ui_.RunAndWait([&] {
      reception_.reset();
      spooler_.reset();
      store_.reset();
      query_.reset();
      connection_.Close();
      window_.debug.reset();
    });
    CloseLog();
    close(master_);
    close(slave_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(master_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  int Waiting() const {
    int n = 0;
    ioctl(slave_, FIONREAD, &n);
    return n;
  }
  UiThread& ui() { return ui_; }
  int64_t Rows() {
    int64_t n = 0;
    ui_.RunAndWait([&] {
      query_->Open("SELECT COUNT(*) FROM reports");
      n = query_->AsInteger(0);
      query_->Close();
    });
    return n;
  }

 private:
  UiThread ui_;
  DebugWindowOnly window_;
  fs::path dir_;
  int master_ = -1, slave_ = -1;
  std::unique_ptr<TConfiguration> configuration_;
  TSqlConnection connection_;
  std::unique_ptr<TSqlQuery> query_;
  std::unique_ptr<TReportStore> store_;
  std::unique_ptr<TReportSpooler> spooler_;
  std::unique_ptr<TReportReception> reception_;
};

const std::string& Kx12Bytes() {
  static const std::string bytes = ReadFile(Kx12File());
  return bytes;
}

void BM_BackgroundReportToCommittedRow(benchmark::State& state) {
  Setup setup;
  const std::string eot(FindDeviceType(7)->eot);
  std::string body = Kx12Bytes();
  while (body.ends_with("\r\n")) body.resize(body.size() - 2);
  body += "\r\n";
  std::vector<double> latencies;
  // The last byte of a report comes at any moment of the worker's polling cycle.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phase(0, 19999);
  for (auto _ : state) {
    // The printed lines arrive first, as the machine prints them; the end sequence is what
    // completes the report. Bytes written to the pseudo-terminal show on the other side a
    // moment later, so the lines are first seen arrive and then seen taken by the worker.
    setup.Write(body);
    while (setup.Waiting() == 0) std::this_thread::sleep_for(100us);
    while (setup.Waiting() > 0) std::this_thread::sleep_for(100us);
    std::this_thread::sleep_for(std::chrono::microseconds(phase(random)));
    const uint64_t before = setup.ui().Finished();
    setup.Write(eot);
    const Clock::time_point written = Clock::now();
    const Clock::time_point committed = setup.ui().WaitForCallAfter(before);
    const double seconds = std::chrono::duration<double>(committed - written).count();
    latencies.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10] * 1e3;
    state.counters["max_ms"] = latencies.back() * 1e3;
  }
  if (setup.Rows() != static_cast<int64_t>(latencies.size())) {
    state.SkipWithError("not every report was stored once");
  }
}
BENCHMARK(BM_BackgroundReportToCommittedRow)
    ->UseManualTime()
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// The parsing alone.
void BM_ParseKx12Report(benchmark::State& state) {
  auto controller = CreateDevController(7, "/nonexistent", false);
  const std::string text = DecodeCp1250(Kx12Bytes());
  for (auto _ : state) benchmark::DoNotOptimize(controller->LoadData(text));
}
BENCHMARK(BM_ParseKx12Report)->Unit(benchmark::kMicrosecond);

// Storing alone: one parsed report per transaction in a database on the same disk.
void BM_StoreKx12Report(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vk-bench-XXXXXX").string();
  const fs::path dir = mkdtemp(tmpl.data());
  {
    TSqlConnection connection;
    test::OpenNewDatabase(connection, dir / "data.dbs");
    TSqlQuery query(connection);
    TReportStore store(query);
    auto controller = CreateDevController(7, "/nonexistent", false);
    const std::string document = controller->LoadData(DecodeCp1250(Kx12Bytes()));
    for (auto _ : state) {
      auto report = ReportFromJson(document);
      store.StoreReport(report.get(), nullptr, -1, "bench");
    }
    query.Close();
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_StoreKx12Report)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vk
