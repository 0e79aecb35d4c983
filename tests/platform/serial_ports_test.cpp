// Port discovery: the simulator's published links that can be opened are offered, busy or
// unusable ones are not, and an offered name works as the serial worker's port setting.
#include "platform/serial_ports.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/rs232.h"
#include "platform/serial.h"
#include "support/pseudo_terminal.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

// Only the master side stays open: the port must be free for the probe.
class PtyPair : public test::PseudoTerminal {
 public:
  PtyPair() : PseudoTerminal(/*keepSlaveOpen=*/false) {
    if (!ok()) ADD_FAILURE() << "openpty failed";
  }
};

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

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> Enumerate() {
  std::vector<std::string> list;
  platform::EnumerateComPorts(&list);
  return list;
}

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

}  // namespace
}  // namespace vk
