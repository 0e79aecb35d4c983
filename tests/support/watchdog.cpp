// Linked into every GoogleTest program: when VK_TEST_WATCHDOG_SECONDS is set (ctest sets it a
// little below the program's time-out), a program still running after that many seconds names
// the test it is in, prints every thread's stack and aborts, so a hang shows where it stands
// before ctest kills the program without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#ifndef _WIN32
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

void PrintStacks() {
#ifndef _WIN32
  // gdb attaches to this process; a restricted ptrace scope lets only a named tracer do that.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string command = "gdb -p " + std::to_string(getpid()) +
                              " -batch -nx -ex 'thread apply all bt' </dev/null 1>&2 2>/dev/null";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "watchdog: no stacks (gdb is not installed or could not attach)\n");
#endif
}

void Bite(int seconds) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(stderr, "\nwatchdog: still running after %d s, in %s.%s; the threads' stacks:\n",
               seconds, test ? test->test_suite_name() : "(no test)", test ? test->name() : "");
  std::fflush(stderr);
  PrintStacks();
  std::abort();
}

struct TWatchdog {
  TWatchdog() {
    const char* value = std::getenv("VK_TEST_WATCHDOG_SECONDS");
    const int seconds = value ? std::atoi(value) : 0;
    if (seconds <= 0) return;
    std::thread([seconds] {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      Bite(seconds);
    }).detach();
  }
};

const TWatchdog watchdog;

}  // namespace
