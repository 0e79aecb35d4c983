// A test's child process, the same on POSIX and Windows (which has no fork): a program the test
// starts, or this test program started again to run one of its own tests (the child's part),
// which the parent can end as a crash would and whose exit it can wait for.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vk::test {

// The value the child finds in VK_TEST_CHILD; empty in an ordinary run. A child's part is a
// test named DISABLED_…, so that it runs only when a parent asks for it, and it reads its
// orders from this value.
std::string ChildOrders();

class TChildProcess {
 public:
  // Runs program with args; its standard output and error go to output. Started() tells
  // whether it runs.
  TChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::filesystem::path& output);
  // Runs test (as "Suite.Name") of this program in a new process with VK_TEST_CHILD=orders.
  TChildProcess(const std::string& test, const std::string& orders,
                const std::filesystem::path& output);
  // Kills a child still running.
  ~TChildProcess();
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  TChildProcess(TChildProcess&& other) noexcept;

  bool Started() const { return FHandle != 0; }
  // Why the child did not start (empty when it did).
  const std::string& StartError() const { return FStartError; }
  // Ends the child at once, wherever it is (SIGKILL, TerminateProcess), and waits for it.
  void Kill();
  // Waits for the child's end: its exit code, -1 when it was killed or did not end by itself
  // within limit (it is killed then).
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(120));
  // True when the child's end came from Kill.
  bool Killed() const { return FKilled; }

 private:
  std::intptr_t FHandle = 0;  // the pid on POSIX, the process handle on Windows
  bool FEnded = false;
  bool FKilled = false;
  int FExitCode = -1;
  std::string FStartError;

  void Start(const std::filesystem::path& program, const std::vector<std::string>& args,
             const std::filesystem::path& output);
};

}  // namespace vk::test
