// Load on the NOE server as a hostile network would bring it: many idle connections, a flood of
// garbage, a storm of connect/close. The server runs in a child process with the usual limit
// of 1,024 descriptors and keeps storing a report into SQLite every 100 ms on its stand-in
// user-interface thread; the parent attacks it, asks "get" as a legitimate client every 100 ms
// and prints what it saw. It prints figures only.
//
//   noe_load [idle [N]] [flood [MB]] [churn [N]]   (default: all three, 1100 / 131 / 5000)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/ui_dispatch.h"
#include "integration/noe_sorter.h"
#include "support/executor_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ----- the server side (child process) -----

// Opens the database anew each time, as a failure to get a descriptor shows there first.
bool StoreReport(const fs::path& db) {
  sqlite3* h = nullptr;
  bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK &&
            sqlite3_exec(h, "CREATE TABLE IF NOT EXISTS r(t TEXT); INSERT INTO r VALUES('x')",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
  // sqlite3_open usually hands out a handle even when it fails, so the close runs on both paths.
  // Closing a null handle does nothing.
  sqlite3_close(h);
  return ok;
}

// Runs in the forked child and never returns, so the child cannot carry on into the parent's code.
// It ends when Stop() kills it.
[[noreturn]] void RunServer(const fs::path& dir, int readyFd, int statsFd) {
  rlimit lim{1024, 1024};
  getrlimit(RLIMIT_NOFILE, &lim);
  // Only the soft limit is lowered. main() has raised it to the hard maximum and the child
  // inherits that, so without this line the server would run with far more room. The 1,024 set
  // above stands in if getrlimit fails.
  lim.rlim_cur = std::min<rlim_t>(lim.rlim_cur, 1024);
  setrlimit(RLIMIT_NOFILE, &lim);
  vk::OpenLog(dir / "noe-load");
  // Declared before the server and registered before it starts, so the dispatcher is there for the
  // server's whole life.
  vk::test::ExecutorThread ui;
  vk::SetUiDispatcher(&ui);
  vk::TNOESorterOptions o;
  o.bindAddress = "127.0.0.1";
  o.logFolder = dir / "log";
  vk::TNOESorter server(0, o);
  server.SetAppName("load");
  server.SetAppVer("0.1");
  server.StartServer();
  uint16_t port = server.BoundPort();
  // The parent blocks on the other end of this pipe, so the port number doubles as the signal that
  // the server has started.
  [[maybe_unused]] ssize_t w = write(readyFd, &port, sizeof port);
  std::atomic<int> stored{0}, failed{0};
  for (;;) {
    std::this_thread::sleep_for(100ms);
    ui.RunAndWait([&] { (StoreReport(dir / "data.dbs") ? stored : failed)++; });
    int s[2] = {stored.load(), failed.load()};
    // Each record holds running totals, so the reader needs only the newest. The pipe does not
    // block: if it were full, a record would be dropped and the server's loop would not stall.
    [[maybe_unused]] ssize_t n = write(statsFd, s, sizeof s);
  }
}

// ----- the attacking side -----

int Connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    // A failed connect still holds a descriptor, and under attack there may be many failures, so
    // it is given back here.
    close(fd);
    return -1;
  }
  return fd;
}

// One "get" on fd; the time until the reply, or a negative figure when none came within 5 s.
double Ask(int fd) {
  static const std::string req = R"({"cmd":"get"})";
  const auto start = Clock::now();
  // MSG_NOSIGNAL turns a connection closed by the server into an error result instead of a signal.
  // A partly sent question counts as unanswered.
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) return -1;
  char buf[256];
  while (Clock::now() - start < 5s) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in slices of 50 ms lets the loop look at the 5 s limit again, so a silent server is
    // given up on at most about 50 ms late.
    if (poll(&p, 1, 50) <= 0) continue;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    // The first closing brace stops the clock, in whichever piece it arrives, so the pieces need
    // not be joined.
    if (std::memchr(buf, '}', static_cast<size_t>(n)))
      return std::chrono::duration<double>(Clock::now() - start).count();
  }
  return -1;
}

// A legitimate client: one connection held from the start, and one new connection per
// question, each asked every 100 ms.
struct Legit {
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  // These plain fields are written by the client thread alone. Read them only after Finish() has
  // joined it.
  double worstHeld = 0, worstFresh = 0;
  int missedHeld = 0, missedFresh = 0, asked = 0;
  std::thread thread;
  std::atomic<bool> ready{false};
  // Returns once the held connection has had its first answer: it is there before the attack.
  void Start() {
    thread = std::thread([this] {
      int held = Connect(port);
      if (held >= 0 && Ask(held) >= 0) ready = true;
      while (!stop) {
        double t = held >= 0 ? Ask(held) : -1;
        // A held connection that fails is counted and replaced at once, and the new one is asked
        // in the next round. If connecting fails too, held is -1 and that round counts as missed
        // as well.
        if (t < 0) {
          ++missedHeld;
          if (held >= 0) close(held);
          held = Connect(port);
        } else {
          worstHeld = std::max(worstHeld, t);
        }
        int fresh = Connect(port);
        // Ask() starts its clock after Connect() has returned, so worstFresh does not include the
        // time taken to connect.
        double f = fresh >= 0 ? Ask(fresh) : -1;
        if (fresh >= 0) close(fresh);
        if (f < 0)
          ++missedFresh;
        else
          worstFresh = std::max(worstFresh, f);
        // One round puts one question on each kind of connection, so this is the total for both
        // missed counts.
        ++asked;
        std::this_thread::sleep_for(100ms);
      }
      if (held >= 0) close(held);
    });
    while (!ready && !stop) std::this_thread::sleep_for(10ms);
  }
  // The thread finishes its current round first, which can take about 10 s when both questions go
  // unanswered.
  void Finish() {
    stop = true;
    thread.join();
  }
};

struct Child {
  pid_t pid = -1;
  uint16_t port = 0;
  int statsFd = -1;
  fs::path dir;
  int stored = 0, failed = 0;
  void ReadStats() {
    int s[2];
    // Reads until the non-blocking pipe is empty, each record replacing the last: after (9, 0) and
    // (10, 1), stored is 10 and failed is 1.
    while (read(statsFd, s, sizeof s) == sizeof s) {
      stored = s[0];
      failed = s[1];
    }
  }
};

Child StartServer(const std::string& name) {
  Child c;
  c.dir = fs::temp_directory_path() / ("noe-load-" + std::to_string(getpid()) + "-" + name);
  fs::remove_all(c.dir);
  fs::create_directories(c.dir);
  int ready[2], stats[2];
  if (pipe(ready) != 0 || pipe2(stats, O_NONBLOCK) != 0) std::exit(1);
  // Only the forking thread lives on in the child, so the fork comes before the scenario starts
  // its client and attack threads. Those of the scenario before have been joined by then.
  c.pid = fork();
  if (c.pid == 0) RunServer(c.dir, ready[1], stats[1]);
  // With the parent's copy of the write end closed, a child that dies before sending its port
  // makes the read below return 0 instead of waiting forever.
  close(ready[1]);
  close(stats[1]);
  if (read(ready[0], &c.port, sizeof c.port) != sizeof c.port) std::exit(1);
  close(ready[0]);
  c.statsFd = stats[0];
  return c;
}

std::string ProcField(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) {
      // The key includes its colon and matches only at the start of a line: "VmRSS:" on a line
      // with "5120 kB" behind it gives "5120 kB". A process that has gone, or a key that is
      // absent, gives "?".
      std::string v = line.substr(std::strlen(key));
      v.erase(0, v.find_first_not_of(" \t"));
      return v;
    }
  return "?";
}

size_t Descriptors(pid_t pid) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != fs::directory_iterator(); ++it)
    ++n;
  return n;
}

uintmax_t LogBytes(const fs::path& dir) {
  uintmax_t total = 0;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir / "log", ec))
    if (e.is_regular_file()) total += e.file_size();
  return total;
}

// Call it between legit.Finish() and Stop(): the client's figures must be final, while the /proc
// entries and the log folder exist only as long as the child does.
void Report(const char* what, Child& c, Legit& legit, const char* extra) {
  c.ReadStats();
  std::printf(
      "%-6s %s\n  server: %zu descriptors, %s threads, RSS %s (peak %s)\n"
      "  reports stored %d, failed %d; logs %.1f MB\n"
      "  held client: worst %.3f s, %d of %d unanswered; new connection per question: worst "
      "%.3f s, %d unanswered\n",
      what, extra, Descriptors(c.pid), ProcField(c.pid, "Threads:").c_str(),
      ProcField(c.pid, "VmRSS:").c_str(), ProcField(c.pid, "VmHWM:").c_str(), c.stored, c.failed,
      LogBytes(c.dir) / 1e6, legit.worstHeld, legit.missedHeld, legit.asked, legit.worstFresh,
      legit.missedFresh);
  std::fflush(stdout);
}

void Stop(Child& c) {
  kill(c.pid, SIGKILL);
  // Besides clearing the process entry, this makes sure the server has stopped writing before its
  // folder is removed.
  waitpid(c.pid, nullptr, 0);
  close(c.statsFd);
  std::error_code ec;
  fs::remove_all(c.dir, ec);
}

void Idle(int count) {
  Child c = StartServer("idle");
  Legit legit;
  legit.port = c.port;
  legit.Start();
  std::vector<int> fds;
  for (int i = 0; i < count; ++i) {
    int fd = Connect(c.port);
    if (fd >= 0) fds.push_back(fd);
  }
  // The connections stay open and silent while the client goes on asking. They are closed only
  // after Report() has counted the server's descriptors.
  std::this_thread::sleep_for(5s);
  legit.Finish();
  char extra[64];
  std::snprintf(extra, sizeof extra, "(%d connections opened, held 5 s)", count);
  Report("idle", c, legit, extra);
  for (int fd : fds) close(fd);
  Stop(c);
}

void Flood(int megabytes) {
  Child c = StartServer("flood");
  Legit legit;
  legit.port = c.port;
  legit.Start();
  const int senders = 20;
  // For 131 MB each of the 20 senders gets 6,550,000 bytes. The cast comes before the
  // multiplication, which would overflow an int from 2,148 MB on.
  const size_t each = static_cast<size_t>(megabytes) * 1000000 / senders;
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < senders; ++i)
    threads.emplace_back([&, i] {
      // Seeded with the sender's number, so the garbage differs between connections but is the
      // same in every run.
      std::mt19937 rng(i);
      std::string block(64 * 1024, '\0');
      for (char& ch : block) ch = static_cast<char>(rng());
      int fd = Connect(c.port);
      size_t sent = 0;
      while (fd >= 0 && sent < each) {
        // The last block is cut to what is left: 6,550,000 bytes are 99 full blocks and 61,936
        // bytes. After a partial send the block starts again from its beginning, which makes no
        // difference to garbage.
        ssize_t n = send(fd, block.data(), std::min(block.size(), each - sent), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      if (fd >= 0) close(fd);
    });
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(1s);
  legit.Finish();
  char extra[96];
  std::snprintf(extra, sizeof extra, "(%d MB from %d connections, sent in %.1f s)", megabytes,
                senders, secs);
  Report("flood", c, legit, extra);
  Stop(c);
}

void Churn(int count) {
  Child c = StartServer("churn");
  Legit legit;
  legit.port = c.port;
  legit.Start();
  const auto start = Clock::now();
  std::vector<std::thread> threads;
  std::atomic<int> refused{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      // The default of 5,000 gives each of the eight threads 625 rounds.
      for (int i = 0; i < count / 8; ++i) {
        int fd = Connect(c.port);
        if (fd < 0)
          ++refused;
        else
          close(fd);
      }
    });
  for (auto& t : threads) t.join();
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::this_thread::sleep_for(3s);
  legit.Finish();
  char extra[96];
  std::snprintf(extra, sizeof extra, "(%d connect/close in %.2f s, %d refused)", count, secs,
                refused.load());
  Report("churn", c, legit, extra);
  Stop(c);
}

}  // namespace

int main(int argc, char** argv) {
  // The setting is inherited through fork, so in the server too a write to a closed connection
  // returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  rlimit lim{};
  getrlimit(RLIMIT_NOFILE, &lim);
  // The parent needs a descriptor for each connection it opens, 1,100 by default in the idle test,
  // so it takes all that the hard limit allows.
  lim.rlim_cur = lim.rlim_max;
  setrlimit(RLIMIT_NOFILE, &lim);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) args = {"idle", "flood", "churn"};
  for (size_t i = 0; i < args.size(); ++i) {
    // A number belongs to the name before it and is then skipped: "idle 500 churn" runs Idle(500)
    // and Churn(5000). A 0 selects the default as well.
    const bool hasNumber = i + 1 < args.size() && std::isdigit(args[i + 1][0]);
    const int n = hasNumber ? std::atoi(args[i + 1].c_str()) : 0;
    if (args[i] == "idle") Idle(n ? n : 1100);
    if (args[i] == "flood") Flood(n ? n : 131);
    if (args[i] == "churn") Churn(n ? n : 5000);
    if (hasNumber) ++i;
  }
  return 0;
}
