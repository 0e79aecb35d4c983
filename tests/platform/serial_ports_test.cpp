// Port discovery: the ports that can be opened are offered (on POSIX the simulator's published
// links, on Windows the COM ports), busy or unusable ones are not, and an offered name works as
// the serial worker's port setting.
#include "platform/serial_ports.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/rs232.h"
#include "platform/serial.h"
#include "support/environment.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Only the master side stays open: the port must be free for the probe.
class PtyPair : public test::PseudoTerminal {
 public:
  PtyPair() : PseudoTerminal(/*keepSlaveOpen=*/false) {
    if (!ok()) ADD_FAILURE() << "the pseudo-terminal could not be made";
  }
};

#ifndef _WIN32
// Points the published folder at a temporary one for the test's duration.
class ScopedSimFolder {
 public:
  explicit ScopedSimFolder(const fs::path& folder) {
    if (const char* old = std::getenv("VARNEL_SIM_DIR")) old_ = old;
    setenv("VARNEL_SIM_DIR", folder.c_str(), 1);
  }
  ~ScopedSimFolder() {
    if (old_) {
      setenv("VARNEL_SIM_DIR", old_->c_str(), 1);
    } else {
      unsetenv("VARNEL_SIM_DIR");
    }
  }

 private:
  std::optional<std::string> old_;
};
#endif

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> Enumerate() {
  std::vector<std::string> list;
  platform::EnumerateComPorts(&list);
  return list;
}

#ifdef _WIN32
// Whether the system keeps a second open of a port out, as Windows' serial drivers do; wine
// lets it through, and a busy port cannot be told from a free one there.
bool SecondOpenRefused(const std::string& port) {
  const std::string path = "\\\\.\\" + port;
  const platform::TSerialHandle first = platform::SerialOpen(path);
  if (first == platform::kInvalidSerialHandle) return false;
  const platform::TSerialHandle second = platform::SerialOpen(path);
  if (second != platform::kInvalidSerialHandle) platform::SerialClose(second);
  platform::SerialClose(first);
  return second == platform::kInvalidSerialHandle;
}

// The test's lines are COM ports mapped to pseudo-terminals (support/pseudo_terminal_win32).
TEST(SerialPorts, OffersFreeComPortsAndLeavesOutBusyOnes) {
  PtyPair freeLine, busyLine;
  const bool exclusive = SecondOpenRefused(busyLine.path());
  const platform::TSerialHandle holder = platform::SerialOpen("\\\\.\\" + busyLine.path());
  ASSERT_NE(holder, platform::kInvalidSerialHandle);
  const std::vector<std::string> list = Enumerate();
  platform::SerialClose(holder);
  EXPECT_TRUE(Contains(list, freeLine.path())) << ::testing::PrintToString(list);
  if (exclusive) EXPECT_FALSE(Contains(list, busyLine.path()));
  // The busy one comes back once it is free again; the listing leaves nothing open behind.
  const std::vector<std::string> again = Enumerate();
  EXPECT_TRUE(Contains(again, busyLine.path()));
  EXPECT_TRUE(Contains(again, freeLine.path()));
  // A line that is gone is no port.
  freeLine.Unplug();
  EXPECT_FALSE(Contains(Enumerate(), freeLine.path()));
  if (!exclusive) GTEST_SKIP() << "this system lets a second open of a COM port through";
}

TEST(SerialPorts, AnOfferedNameOpensThroughTheWorkersPortSetting) {
  PtyPair line;
  ASSERT_TRUE(Contains(Enumerate(), line.path()));
  const bool exclusive = SecondOpenRefused(line.path());
  TRS232 worker("Port=" + line.path() + ";PortIni=9600,8,N,1", "\n", false);
  EXPECT_EQ(worker.PortCaption(), line.path());
  worker.SetActive(true);
  EXPECT_TRUE(worker.Active());
  // While the worker holds it the port is busy.
  if (exclusive) EXPECT_FALSE(Contains(Enumerate(), line.path()));
  worker.SetActive(false);
  EXPECT_TRUE(Contains(Enumerate(), line.path()));
  if (!exclusive) GTEST_SKIP() << "this system lets a second open of a COM port through";
}

TEST(SerialPorts, NoVirtualPortFolderAndAbsentList) {
  test::SetEnvironment("VARNEL_SIM_DIR", "C:\\sim");
  EXPECT_EQ(platform::VirtualPortFolder(), fs::path());
  platform::EnumerateComPorts(nullptr);  // nothing to fill, nothing happens
}
#else
TEST(SerialPorts, OffersFreeLinksAndLeavesOutBusyAndUnusableOnes) {
  test::TempDir dir;
  ScopedSimFolder folder(dir.path());
  EXPECT_EQ(platform::VirtualPortFolder(), dir.path());

  PtyPair freeLine, busyLine;
  const fs::path freeLink = dir.path() / "kx22";
  const fs::path busyLink = dir.path() / "kx30";
  fs::create_symlink(freeLine.path(), freeLink);
  fs::create_symlink(busyLine.path(), busyLink);
  test::WriteFileBytes(dir.path() / "notes.txt", "not a port");
  fs::create_symlink(dir.path() / "notes.txt", dir.path() / "file-link");
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  fs::create_symlink(freeLine.path(), dir.path() / "semi;colon");

  const platform::TSerialHandle holder = platform::SerialOpen(busyLink.string());
  ASSERT_NE(holder, platform::kInvalidSerialHandle);

  const std::vector<std::string> list = Enumerate();
  platform::SerialClose(holder);

  EXPECT_TRUE(Contains(list, freeLink.string()));
  EXPECT_FALSE(Contains(list, busyLink.string()));
  for (const char* unusable : {"notes.txt", "file-link", "dangling", "semi;colon"}) {
    EXPECT_FALSE(Contains(list, (dir.path() / unusable).string())) << unusable;
  }
  // The busy one comes back once it is free again; the listing leaves nothing open behind.
  const std::vector<std::string> again = Enumerate();
  EXPECT_TRUE(Contains(again, busyLink.string()));
  EXPECT_TRUE(Contains(again, freeLink.string()));
}

TEST(SerialPorts, AnOfferedNameOpensThroughTheWorkersPortSetting) {
  test::TempDir dir;
  ScopedSimFolder folder(dir.path());
  PtyPair line;
  const fs::path link = dir.path() / "machine";
  fs::create_symlink(line.path(), link);
  const std::vector<std::string> list = Enumerate();
  ASSERT_TRUE(Contains(list, link.string()));

  TRS232 worker("Port=" + link.string() + ";PortIni=9600,8,N,1", "\n", false);
  EXPECT_EQ(worker.PortCaption(), link.string());
  worker.SetActive(true);
  EXPECT_TRUE(worker.Active());
  // While the worker holds it the port is busy.
  EXPECT_FALSE(Contains(Enumerate(), link.string()));
  worker.SetActive(false);
}

TEST(SerialPorts, AFolderOthersMayWriteToIsNotSearched) {
  test::TempDir dir;
  ScopedSimFolder folder(dir.path());
  PtyPair line;
  const fs::path link = dir.path() / "kx9";
  fs::create_symlink(line.path(), link);
  fs::permissions(dir.path(), fs::perms::others_write, fs::perm_options::add);
  EXPECT_FALSE(Contains(Enumerate(), link.string()));
  fs::permissions(dir.path(), fs::perms::others_write, fs::perm_options::remove);
  EXPECT_TRUE(Contains(Enumerate(), link.string()));
}

TEST(SerialPorts, DefaultFolderAndAbsentList) {
  {
    ScopedSimFolder folder("");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path expected = (runtime && *runtime)
                                  ? fs::path(runtime) / "varnel-sim"
                                  : fs::path("/tmp") / ("varnel-sim-" + std::to_string(geteuid()));
    EXPECT_EQ(platform::VirtualPortFolder(), expected);
  }
  platform::EnumerateComPorts(nullptr);  // nothing to fill, nothing happens
}
#endif

}  // namespace
}  // namespace vk
