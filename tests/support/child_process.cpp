/*
 * Starts a child process, waits for it up to a limit and turns its end into an exit code, with
 * CreateProcess on Windows and posix_spawn elsewhere. Both public constructors go through Start,
 * which sets FHandle once the child runs. Wait is where the child is collected and FEnded set;
 * later calls return the stored code. Kill ends the child and leaves the collecting to Wait, and
 * the destructor calls Kill. Orders for a child's part travel in an environment variable that
 * ChildOrders reads.
 */
#include "support/child_process.h"

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
// POSIX leaves it to the program to declare this variable.
extern char** environ;
#endif

#include "platform/program.h"
#include "support/environment.h"

namespace vk::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrdersVariable = "VK_TEST_CHILD";

// The filter limits the child to one test, and the second flag is needed because gtest skips tests
// named DISABLED_ without it.
std::vector<std::string> Arguments(const std::string& test) {
  return {"--gtest_filter=" + test, "--gtest_also_run_disabled_tests"};
}

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  // The first call only measures. The length is passed explicitly, so no terminator is counted,
  // and an empty string gives 0 and an empty result.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// The exit code a killed child is given; a test's own exit codes are small.
constexpr UINT kKilledCode = 0xDEAD;
#endif

}  // namespace

std::string ChildOrders() {
  const char* orders = std::getenv(kOrdersVariable);
  return orders ? orders : "";
}

TChildProcess::TChildProcess(const fs::path& program, const std::vector<std::string>& args,
                             const fs::path& output) {
  Start(program, args, output);
}

TChildProcess::TChildProcess(const std::string& test, const std::string& orders,
                             const fs::path& output) {
  // The child takes the variable with the rest of the environment; the parent's own runs never
  // see it.
  SetEnvironment(kOrdersVariable, orders);
  Start(platform::ProgramFilePath(), Arguments(test), output);
  // An empty value removes the variable on Windows and leaves it empty on POSIX; ChildOrders
  // returns an empty string for both.
  SetEnvironment(kOrdersVariable, "");
}

TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : FHandle(other.FHandle),
      FEnded(other.FEnded),
      FKilled(other.FKilled),
      FExitCode(other.FExitCode),
      FStartError(std::move(other.FStartError)) {
  // With a zero handle the moved-from object counts as not started, so its destructor does not
  // kill the child.
  other.FHandle = 0;
}

void TChildProcess::Start(const fs::path& program, const std::vector<std::string>& args,
                          const fs::path& output) {
#ifdef _WIN32
  // Quoted as the C runtime reads a command line back into arguments.
  auto quoted = [](const std::wstring& a) {
    std::wstring q = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : a) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are special only before a quote: there they are doubled and one more escapes
      // the quote, so one backslash and a quote become three and a quote. Elsewhere they are
      // copied unchanged.
      q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      q += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; otherwise the last would
    // escape it.
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
  };
  // CreateProcess adds no ".exe" to a program it is named by path.
  fs::path exe = program;
  if (!exe.has_extension()) exe += ".exe";
  std::wstring command = quoted(exe.wstring());
  for (const std::string& a : args) command += L" " + quoted(Wide(a));
  // A busy wine server now and then refuses to start a process (several test programs starting
  // eight desks at once): a few more tries, a growing pause apart, before the child counts as
  // not started.
  for (int attempt = 0; attempt < 6 && !Started(); ++attempt) {
    if (attempt > 0) Sleep(250u << attempt);  // 0.5, 1, 2, 4, 8 s
    // The output handle must be inheritable, and CreateProcessW must be told to pass handles on,
    // for the child to write to it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
      FStartError = "CreateFile of the output: error " + std::to_string(GetLastError());
      continue;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = out;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &si, &pi)) {
      CloseHandle(pi.hThread);
      FHandle = reinterpret_cast<std::intptr_t>(pi.hProcess);
    } else {
      FStartError = "CreateProcess: error " + std::to_string(GetLastError());
    }
    CloseHandle(out);
  }
#else
  const std::string path = program.string();
  // argv takes non-const pointers and a closing null; the copies must live until the spawn
  // returns.
  std::vector<std::string> copies = args;
  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Error output is duplicated from descriptor 1 after the file is opened there, so both share one
  // file position and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  if (const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
      rc == 0) {
    FHandle = pid;
  } else {
    FStartError = std::string("posix_spawn: ") + std::strerror(rc);
  }
  posix_spawn_file_actions_destroy(&actions);
#endif
}

TChildProcess::~TChildProcess() {
  Kill();
}

void TChildProcess::Kill() {
  // Once a child is collected its pid may belong to another process, so it must not be signalled
  // again.
  if (!Started() || FEnded) return;
#ifdef _WIN32
  TerminateProcess(reinterpret_cast<HANDLE>(FHandle), kKilledCode);
#else
  ::kill(static_cast<pid_t>(FHandle), SIGKILL);
#endif
  Wait(std::chrono::hours(1));
}

int TChildProcess::Wait(std::chrono::milliseconds limit) {
  if (!Started()) return -1;
  if (FEnded) return FExitCode;
#ifdef _WIN32
  const HANDLE h = reinterpret_cast<HANDLE>(FHandle);
  if (WaitForSingleObject(h, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    // FKilled stays false on this path, so a child that ran out of time gives -1 without counting
    // as ended by Kill.
    TerminateProcess(h, kKilledCode);
    WaitForSingleObject(h, INFINITE);
    FExitCode = -1;
  } else {
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    FKilled = code == kKilledCode;
    FExitCode = FKilled ? -1 : static_cast<int>(code);
  }
  CloseHandle(h);
#else
  const pid_t pid = static_cast<pid_t>(FHandle);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  pid_t got = 0;
  // waitpid gives 0 while the child runs, its pid once it has ended and -1 on failure. It is asked
  // before the clock, so even a zero limit notices a child already finished.
  while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (got == 0) {
    ::kill(pid, SIGKILL);
    // A killed child stays a zombie until it is waited for.
    waitpid(pid, &status, 0);
    FExitCode = -1;
  } else {
    // status means something only when waitpid returned this pid. A child ended by another signal
    // gives -1 with FKilled false.
    FKilled = got == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    FExitCode = got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif
  FEnded = true;
  return FExitCode;
}

}  // namespace vk::test
