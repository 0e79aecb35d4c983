// varnel-sim run as a child process: what a reader of the link receives, and the exit codes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

// POSIX leaves this declaration to the program; the child is started with the test's own
// environment through it.
extern char** environ;

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Limits each single wait, not a whole test: ReadRun has three waits in a row and may take three
// times as long before it gives up.
constexpr auto kDeadline = 15s;

fs::path SimPath() {
  return fs::path(VK_BIN_DIR) / "varnel-sim";
}

// Owns one running varnel-sim. RunTool returns only when its tool has ended, whereas these tests
// have to read from the link while the simulator is still sending. The destructor kills and
// collects a child that Wait has not, so a failed assertion leaves no process behind.
class SimProcess {
 public:
  // Standard error goes to errFile, standard output to outFile when one is given.
  SimProcess(const std::vector<std::string>& args, const fs::path& errFile,
             const fs::path& outFile = {}) {
    std::vector<std::string> all{SimPath().string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv points into the strings of all, so all must stay unchanged until the spawn. The list
    // has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // O_TRUNC empties the file for each run, so a test that starts several processes reads only
    // the messages of the latest.
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!outFile.empty())
      posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn returns the error number itself. After a failure the content of pid_ is
    // unspecified, hence the explicit -1 that started() and the destructor rely on.
    int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) pid_ = -1;
  }
  ~SimProcess() {
    // Once Wait has collected the child, the system may give its id to another process, so it must
    // not be signalled then.
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // The exit code, or -1 when the process did not end before the deadline.
  int Wait() {
    // A child can be collected only once, so later calls return the stored code.
    if (exitCode_) return *exitCode_;
    const auto until = Clock::now() + kDeadline;
    while (Clock::now() < until) {
      int st = 0;
      pid_t r = ::waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        // A death by signal is reported as a shell does, 128 plus the signal: SIGKILL (9) gives
        // 137, which no expected code here equals.
        exitCode_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        return *exitCode_;
      }
      std::this_thread::sleep_for(5ms);
    }
    // exitCode_ stays empty, so the destructor still kills the process.
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

// Two conditions must hold: symlink_status looks at the link itself, and exists follows it to the
// target. A link whose target is gone therefore does not count, which matters when a stale one
// lies there before the start.
bool WaitForLink(const fs::path& link) {
  const auto until = Clock::now() + kDeadline;
  while (Clock::now() < until) {
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(link, ec)) && fs::exists(link, ec)) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Reads until `want` bytes have arrived or the deadline passes.
std::string ReadBytes(int fd, size_t want) {
  std::string got;
  const auto until = Clock::now() + kDeadline;
  char buf[4096];
  while (got.size() < want && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    // Polling in steps of 50 ms lets the loop check the deadline even when nothing arrives.
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    // One read may bring more than is still wanted, and all of it is kept, so surplus bytes show
    // up in the caller's comparison.
    if (n > 0) got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

class VarnelSimTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fs::exists(SimPath())) << SimPath() << " is not built"; }
  fs::path File(const std::string& name, const std::string& bytes) {
    fs::path p = dir_.path() / name;
    WriteFileBytes(p, bytes);
    return p;
  }
  fs::path Link() const { return dir_.path() / "ttyKX"; }
  fs::path ErrFile() const { return dir_.path() / "stderr.txt"; }
  std::string Stderr() const { return ReadFileBytes(ErrFile()); }

  // Runs the tool, reads `want` bytes from the link and returns them; exitCode gets the result.
  std::string ReadRun(const std::vector<std::string>& args, size_t want, int& exitCode) {
    // The order matters: the tool ends by itself only after its bytes have been read, so reading
    // comes before Wait. The descriptor stays open until then, because the tool treats a reader
    // that closes too early as a failure.
    SimProcess sim(args, ErrFile());
    EXPECT_TRUE(sim.started());
    EXPECT_TRUE(WaitForLink(Link())) << Stderr();
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, and O_NONBLOCK
    // keeps a read from hanging past the deadline.
    int fd = ::open(Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    std::string got = fd >= 0 ? ReadBytes(fd, want) : "";
    exitCode = sim.Wait();
    if (fd >= 0) ::close(fd);
    return got;
  }

  TempDir dir_;
};

// CR bytes and bytes above 127 must arrive untouched: the line is raw, like the machine's.
const std::string kReportA =
    "RAPORT A\r\nPLN 100 x 3\r\n\xb3\xb9\xea"
    "\x00"
    "end"s;
// Ends with a line feed of its own, so the five of the KX-22 follow it as a run of six.
const std::string kReportB = "RAPORT B\r\nEUR 50 x 1\n";

TEST_F(VarnelSimTest, SendsEveryFileWithEndSequenceInOrderForEachRound) {
  auto a = File("a.txt", kReportA);
  auto b = File("b.txt", kReportB);
  const std::string eot = Repeat("\n", 5);  // KX-22
  // One round is 30 + 5 + 21 + 5 = 61 bytes, and three rounds make 183. The end sequence follows
  // each file, not just each round.
  const std::string want = Repeat(kReportA + eot + kReportB + eot, 3);
  int code = -1;
  std::string got = ReadRun({"--model", "8", "--port", Link().string(), "--count", "3", "--gap-ms",
                             "20", "--baud", "0", a.string(), b.string()},
                            want.size(), code);
  EXPECT_EQ(got, want);
  EXPECT_EQ(code, 0) << Stderr();
  // symlink_status does not follow the link, so one left behind without its target is noticed too.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link()))) << "link left behind";
}

// The other reading tests pass --baud 0; here a real rate is set, and the 30 bytes of the report
// and the three of the end sequence must still arrive complete and in order.
TEST_F(VarnelSimTest, PacedSendingDeliversTheSameBytes) {
  auto a = File("a.txt", kReportA);
  const std::string want = kReportA + "VB@";  // KX-9
  int code = -1;
  std::string got =
      ReadRun({"--model", "3", "--port", Link().string(), "--baud", "19200", a.string()},
              want.size(), code);
  EXPECT_EQ(got, want);
  EXPECT_EQ(code, 0) << Stderr();
}

TEST_F(VarnelSimTest, EachModelEndsWithItsOwnSequence) {
  const std::string crlf = "\r\n";
  const std::vector<std::pair<int, std::string>> cases = {
      {1, Repeat(crlf, 6)}, {2, Repeat("\n", 6)},  {3, "VB@"},
      {4, Repeat(crlf, 6)}, {5, Repeat("\n", 10)}, {6, Repeat(crlf, 8)},
      {7, Repeat(crlf, 6)}, {8, Repeat("\n", 5)},  {9, Repeat("\n", 10)},
  };
  // With a report of one byte, everything after it is the end sequence: model 4 gives 1 + 12 = 13
  // bytes, model 3 gives 1 + 3 = 4.
  auto f = File("r.txt", "X");
  for (const auto& [model, eot] : cases) {
    SCOPED_TRACE("model " + std::to_string(model));
    int code = -1;
    // A surplus byte would be left unread, and the tool would then not end by itself.
    std::string got = ReadRun(
        {"--model", std::to_string(model), "--port", Link().string(), "--baud", "0", f.string()},
        1 + eot.size(), code);
    EXPECT_EQ(got, "X" + eot);
    EXPECT_EQ(code, 0) << Stderr();
  }
}

TEST_F(VarnelSimTest, ReplacesAStaleLink) {
  // The target does not exist, as after a simulator that was killed. WaitForLink ignores this
  // link, so the test goes on only once the tool has put its own there. The 7 bytes read are "Y"
  // and six line feeds.
  fs::create_symlink(dir_.path() / "gone", Link());
  auto f = File("r.txt", "Y");
  int code = -1;
  std::string got =
      ReadRun({"--model", "2", "--port", Link().string(), "--baud", "0", f.string()}, 7, code);
  EXPECT_EQ(got, "Y" + Repeat("\n", 6));
  EXPECT_EQ(code, 0) << Stderr();
}

// Each case spoils one thing in an otherwise usable command line, or leaves everything out. The
// tool must end by itself with 2, and no link may remain, even where a usable port was given.
TEST_F(VarnelSimTest, WrongArgumentsGiveUsageAndExitCode2) {
  auto f = File("r.txt", "Z");
  const std::string port = Link().string();
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--model", "1", f.string()},                                  // no port
      {"--port", port, f.string()},                                  // no model
      {"--model", "1", "--port", port},                              // no file
      {"--model", "10", "--port", port, f.string()},                 // unknown type
      {"--model", "0", "--port", port, f.string()},                  // no device
      {"--model", "1", "--port", port, "--count", "x", f.string()},  // not a number
      {"--model", "1", "--port", port, "--count", "0", f.string()},
      {"--model", "1", "--port", port, "--baud", "-5", f.string()},
      {"--model", "1", "--port", port, "--colour", "red", f.string()},
      {"--model", "1", "--port", port, f.string(), "--gap-ms"},  // value missing
      {"--model", "1", "--port", port, "--vanish-after", "0", f.string()},
      {"--model", "1", "--port", port, "--return-after-ms", "-1", f.string()},
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    SimProcess sim(args, ErrFile());
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_NE(Stderr().find("usage:"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
  }
}

// Help is given even when the rest of the command line is incomplete, as in the second case, and
// goes to standard output with nothing on standard error.
TEST_F(VarnelSimTest, HelpPrintsTheUsageAndSucceeds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"--model", "1", "--help"}}) {
    SimProcess sim(args, ErrFile(), dir_.path() / "stdout.txt");
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.Wait(), 0);
    const std::string out = ReadFileBytes(dir_.path() / "stdout.txt");
    // rfind with position 0 can match only at the start, so this requires the output to begin with
    // the usage line.
    EXPECT_EQ(out.rfind("usage: varnel-sim --model TYPE --port PATH", 0), 0u) << out;
    EXPECT_NE(out.find("--vanish-after K"), std::string::npos);
    EXPECT_NE(out.find("8 Varnel KX-22"), std::string::npos);
    EXPECT_EQ(Stderr(), "");
  }
}

// The line dies after every two reports and comes back at the same path: a reader that opens
// the link again each time gets every report once, in order.
TEST_F(VarnelSimTest, VanishingLineHangsUpAndComesBackAtTheSamePath) {
  const std::string eot = Repeat("\n", 6);  // KX-60
  std::vector<fs::path> files;
  for (int i = 1; i <= 5; ++i)
    files.push_back(File(std::to_string(i) + ".txt", "R" + std::to_string(i)));
  std::vector<std::string> args{"--model",
                                "2",
                                "--port",
                                Link().string(),
                                "--gap-ms",
                                "0",
                                "--baud",
                                "0",
                                "--vanish-after",
                                "2",
                                "--return-after-ms",
                                "50"};
  for (const auto& f : files) args.push_back(f.string());
  SimProcess sim(args, ErrFile());
  ASSERT_TRUE(sim.started());
  std::vector<std::string> lines;
  // Five reports with a break after every two arrive in groups of 2, 2 and 1, that is 16, 16 and 8
  // bytes. The link is opened anew for each group.
  for (const std::string& want : {"R1" + eot + "R2" + eot, "R3" + eot + "R4" + eot, "R5" + eot}) {
    ASSERT_TRUE(WaitForLink(Link())) << Stderr();
    const int fd = ::open(Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    lines.push_back(ReadBytes(fd, want.size()));
    EXPECT_EQ(lines.back(), want);
    // Only the first two groups end in a break; after the third the tool finishes.
    if (lines.size() < 3) {
      // The machine goes away: the line hangs up and the link goes with it.
      pollfd p{fd, POLLIN, 0};
      const auto until = Clock::now() + kDeadline;
      // poll reports POLLHUP without being asked for it. Bytes still waiting would also wake it,
      // so the loop goes on until the hang-up itself is seen or the deadline passes.
      while (Clock::now() < until && !(::poll(&p, 1, 20) > 0 && (p.revents & POLLHUP))) {
      }
      EXPECT_TRUE(p.revents & POLLHUP);
      char c;
      // End of file (0) or an error (-1) is right here; a byte would mean that something was sent
      // after the group's last end sequence.
      EXPECT_LE(::read(fd, &c, 1), 0);
    }
    // The link went before the line hung up, so the next one found is the new line's.
    ::close(fd);
  }
  EXPECT_EQ(sim.Wait(), 0) << Stderr();
  EXPECT_NE(Stderr().find("line gone after 2 reports, back in 50 ms"), std::string::npos);
  EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
}

// These command lines are well formed, so the failures come from files, the port or the reader,
// and give 1 instead of the 2 for wrong usage.
TEST_F(VarnelSimTest, FailuresGiveAMessageAndExitCode1) {
  auto f = File("r.txt", "Z");
  {
    SCOPED_TRACE("missing file");
    SimProcess sim({"--model", "1", "--port", Link().string(), (dir_.path() / "none").string()},
                   ErrFile());
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(Stderr().find("none"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
  }
  {
    SCOPED_TRACE("port path is a regular file");
    // A stale link is replaced, but a regular file at the port path must make the tool give up and
    // keep its content.
    auto port = File("ttyFile", "keep me");
    SimProcess sim({"--model", "1", "--port", port.string(), f.string()}, ErrFile());
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_FALSE(Stderr().empty());
    EXPECT_EQ(ReadFileBytes(port), "keep me");
  }
  {
    SCOPED_TRACE("reader closes before everything is read");
    // At 9600 baud and the usual ten bits for a byte, 3000 bytes take about three seconds, so a
    // reader that closes after the first few leaves most of them unsent.
    auto big = File("big.txt", std::string(3000, 'b'));
    SimProcess sim({"--model", "1", "--port", Link().string(), "--baud", "9600", big.string()},
                   ErrFile());
    ASSERT_TRUE(WaitForLink(Link()));
    int fd = ::open(Link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // ReadBytes may return more than the ten bytes asked for, so only the first ten are compared.
    EXPECT_EQ(ReadBytes(fd, 10).substr(0, 10), std::string(10, 'b'));
    ::close(fd);
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(Stderr().find("closed"), std::string::npos);
    EXPECT_FALSE(fs::exists(fs::symlink_status(Link())));
  }
}

}  // namespace
}  // namespace vk::test
