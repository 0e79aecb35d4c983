// varnel-sim: plays a counting machine on a pseudo-terminal, so that the program (or a test) can
// read printed reports from a "serial port" without any hardware.
//
//   varnel-sim --model TYPE --port PATH [--count N] [--gap-ms MS] [--baud B]
//               [--vanish-after K [--return-after-ms R]] FILE...
//   varnel-sim --help
//
// PATH becomes a symbolic link to the slave side of a new pseudo-terminal. Once a program has
// opened it, every FILE is sent as it stands followed by the model's end-of-transmission
// sequence, N rounds over all files, MS milliseconds between two reports, paced at B baud
// (B/10 bytes a second; 0 sends as fast as the reader takes them). With --vanish-after the line
// dies after every K reports, as a machine switched off or an adapter pulled out: once the
// reader has taken them, the pseudo-terminal is closed (the reader's line hangs up) and the link
// removed; R milliseconds later a new one is published at PATH and, once it is opened again,
// the reports go on. The tool then waits until the reader has taken everything, removes the
// link and exits 0. --help prints the usage and exits 0; errors exit 1, wrong arguments 2.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device/device_types.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The end-of-transmission sequence of a device type, from the program's own table, so that a
// report sent here is taken as complete by the serial worker of that model.
std::optional<std::string> EndOfTransmission(int deviceType) {
  const vk::TDeviceTypeInfo* info = vk::FindDeviceType(deviceType);
  if (!info) return std::nullopt;
  return std::string(info->eot);
}

// Raised for failures that end the run with exit code 1.
struct ESimError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) {
  g_stop = 1;
}

void CheckStop() {
  if (g_stop) throw ESimError("interrupted");
}

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

struct Options {
  int model = 0;
  std::string port;
  int count = 1;
  int gapMs = 1000;
  long baud = 9600;
  int vanishAfter = 0;  // 0: the line never dies
  int returnAfterMs = 2000;
  bool help = false;
  std::vector<std::string> files;
};

void PrintUsage(std::FILE* out) {
  std::string types;
  for (const auto& t : vk::DeviceTypes())
    types += "          " + std::to_string(t.type) + " " + t.actionCaption + "\n";
  std::fprintf(out,
               "usage: varnel-sim --model TYPE --port PATH [--count N] [--gap-ms MS] [--baud B]\n"
               "                  [--vanish-after K [--return-after-ms R]] FILE...\n"
               "       varnel-sim --help\n"
               "Plays a counting machine on a pseudo-terminal: once a program opens PATH, sends\n"
               "each FILE followed by the model's end-of-transmission sequence.\n"
               "  TYPE    device type:\n%s"
               "  PATH    symbolic link made to the pseudo-terminal (an old link is replaced);\n"
               "          the port window offers the links in $VARNEL_SIM_DIR, else\n"
               "          $XDG_RUNTIME_DIR/varnel-sim, else /tmp/varnel-sim-UID (a folder of\n"
               "          your own that only you may write to: mkdir -m 700)\n"
               "  N       rounds over all files (default 1)\n"
               "  MS      pause between two reports in milliseconds (default 1000)\n"
               "  B       line speed in baud, bytes go at B/10 per second (default 9600, "
               "0 = unpaced)\n"
               "  K       the line dies after every K reports (once they were read): the link\n"
               "          goes and the reader's line hangs up, as when the machine is switched\n"
               "          off or its adapter pulled out\n"
               "  R       milliseconds until the line comes back at PATH (default 2000)\n",
               types.c_str());
}

long ParseNumber(const std::string& name, const std::string& text, long min, long max) {
  if (text.empty() || text.size() > 12) throw UsageError("bad value for " + name);
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(text, &used);
  } catch (const std::exception&) {
    throw UsageError("bad value for " + name);
  }
  if (used != text.size() || v < min || v > max) throw UsageError("bad value for " + name);
  return v;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  bool noMoreOptions = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (!noMoreOptions && a == "--") {
      noMoreOptions = true;
      continue;
    }
    if (!noMoreOptions && a == "--help") {
      o.help = true;
      return o;
    }
    if (!noMoreOptions && a.rfind("--", 0) == 0) {
      if (i + 1 >= argc) throw UsageError("missing value for " + a);
      std::string v = argv[++i];
      if (a == "--model") {
        o.model = static_cast<int>(ParseNumber(a, v, 1, 1000));
        if (!EndOfTransmission(o.model)) throw UsageError("unknown device type " + v);
      } else if (a == "--port") {
        if (v.empty()) throw UsageError("empty --port");
        o.port = v;
      } else if (a == "--count") {
        o.count = static_cast<int>(ParseNumber(a, v, 1, 1000000));
      } else if (a == "--gap-ms") {
        o.gapMs = static_cast<int>(ParseNumber(a, v, 0, 3600000));
      } else if (a == "--baud") {
        o.baud = ParseNumber(a, v, 0, 4000000);
      } else if (a == "--vanish-after") {
        o.vanishAfter = static_cast<int>(ParseNumber(a, v, 1, 1000000));
      } else if (a == "--return-after-ms") {
        o.returnAfterMs = static_cast<int>(ParseNumber(a, v, 0, 3600000));
      } else {
        throw UsageError("unknown option " + a);
      }
      continue;
    }
    o.files.push_back(a);
  }
  if (o.model == 0) throw UsageError("--model is required");
  if (o.port.empty()) throw UsageError("--port is required");
  if (o.files.empty()) throw UsageError("no FILE given");
  return o;
}

std::string ReadWholeFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) throw ESimError("cannot read " + name);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw ESimError("cannot read " + name);
  return bytes;
}

speed_t SpeedConstant(long baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B9600;
  }
}

// The master side of the pseudo-terminal and the link that names its slave.
//
// How the reader is watched: the master reports POLLHUP exactly while no descriptor of the
// slave is open. A fresh pair does not report it until the slave has been opened and closed
// once, so the constructor opens the slave itself (to put it into raw mode) and closes it again;
// from then on POLLHUP clears when the reader opens the link and comes back when it closes it.
// The tool never keeps a slave descriptor of its own for that reason: to look at how much the
// reader has not taken yet (FIONREAD on the slave), it opens the slave for the one call only.
class PseudoTerminal {
 public:
  PseudoTerminal(const std::string& link, long baud) : link_(link) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) throw ESimError(Errno("posix_openpt"));
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw ESimError(Errno("unlockpt"));
    const char* name = ::ptsname(master_);
    if (!name) throw ESimError(Errno("ptsname"));
    slaveName_ = name;

    int s = OpenSlave();
    termios t{};
    if (::tcgetattr(s, &t) == 0) {
      ::cfmakeraw(&t);
      t.c_cflag |= CLOCAL | CREAD;
      ::cfsetispeed(&t, SpeedConstant(baud));
      ::cfsetospeed(&t, SpeedConstant(baud));
      ::tcsetattr(s, TCSANOW, &t);
    }
    ::close(s);
    MakeLink();
  }

  ~PseudoTerminal() {
    RemoveLink();
    if (master_ >= 0) ::close(master_);
  }

  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ReaderPresent() const {
    pollfd p{master_, 0, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
  }

  void WaitForReader() {
    while (!ReaderPresent()) {
      CheckStop();
      std::this_thread::sleep_for(10ms);
    }
  }

  // Bytes the reader has not taken yet. Opening the slave a second time leaves the reader's
  // line settings alone.
  int Unread() {
    int s = OpenSlave();
    int n = 0;
    if (::ioctl(s, FIONREAD, &n) != 0) n = 0;
    ::close(s);
    return n;
  }

  // Writes everything, waiting while the reader's side is full; a reader that goes away meanwhile
  // ends the run, since nobody would ever take the rest.
  void Write(const char* p, size_t n) {
    while (n > 0) {
      CheckStop();
      if (!ReaderPresent()) throw ESimError("the reading program closed the port");
      // The slave's line discipline holds 4 KiB; anything beyond sits in the kernel's flip
      // buffers where FIONREAD cannot see it, so never hand over more than fits.
      int room = kLineBuffer - Unread();
      if (room <= 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      size_t chunk = std::min(n, static_cast<size_t>(room));
      ssize_t w = ::write(master_, p, chunk);
      if (w < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        throw ESimError(Errno("write"));
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }

  // Returns once the reader has taken every byte written. The kernel moves written bytes to the
  // reader's side asynchronously (a worker thread), so an empty count must hold for a while
  // (ten looks, 100 ms) before it is believed, also on a busy machine.
  void WaitUntilRead() {
    int emptyLooks = 0;
    while (emptyLooks < 10) {
      CheckStop();
      if (!ReaderPresent()) {
        if (Unread() > 0) throw ESimError("the reading program closed the port before reading all");
        return;
      }
      emptyLooks = Unread() == 0 ? emptyLooks + 1 : 0;
      std::this_thread::sleep_for(10ms);
    }
  }

 private:
  static constexpr int kLineBuffer = 4000;

  int OpenSlave() {
    int s = ::open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (s < 0) throw ESimError(Errno("open " + slaveName_));
    return s;
  }

  void MakeLink() {
    struct stat st {};
    if (::lstat(link_.c_str(), &st) == 0) {
      // A link left by an earlier run may be replaced; anything else is somebody's file.
      if (!S_ISLNK(st.st_mode)) throw ESimError(link_ + " exists and is not a symbolic link");
    } else if (errno != ENOENT) {
      throw ESimError(Errno(link_));
    }
    // Made under a temporary name and renamed, so the path never points nowhere.
    std::string tmp = link_ + ".tmp" + std::to_string(::getpid());
    ::unlink(tmp.c_str());
    if (::symlink(slaveName_.c_str(), tmp.c_str()) != 0) throw ESimError(Errno("symlink " + tmp));
    if (::rename(tmp.c_str(), link_.c_str()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      errno = e;
      throw ESimError(Errno("rename to " + link_));
    }
    linked_ = true;
  }

  void RemoveLink() {
    if (!linked_) return;
    // Only our own link: another run may have taken the path over in the meantime.
    char target[4096];
    ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
    if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slaveName_)
      ::unlink(link_.c_str());
    linked_ = false;
  }

  std::string link_;
  std::string slaveName_;
  int master_ = -1;
  bool linked_ = false;
};

void SendPaced(PseudoTerminal& pty, const std::string& bytes, long baud) {
  if (baud <= 0) {
    pty.Write(bytes.data(), bytes.size());
    return;
  }
  // Bytes are due on a fixed schedule from the start, so the rate holds however long each write
  // and sleep takes; due bytes go out together every few milliseconds.
  const double bytesPerSecond = static_cast<double>(baud) / 10.0;
  const auto start = Clock::now();
  size_t sent = 0;
  while (sent < bytes.size()) {
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    size_t due = std::min(bytes.size(), static_cast<size_t>(elapsed * bytesPerSecond) + 1);
    if (due > sent) {
      pty.Write(bytes.data() + sent, due - sent);
      sent = due;
    }
    if (sent < bytes.size()) std::this_thread::sleep_for(2ms);
  }
}

void Pause(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < until) {
    CheckStop();
    std::this_thread::sleep_for(std::min<Clock::duration>(10ms, until - Clock::now()));
  }
}

int Run(const Options& o) {
  const std::string eot = *EndOfTransmission(o.model);
  std::vector<std::string> reports;
  for (const auto& f : o.files) reports.push_back(ReadWholeFile(f) + eot);

  auto pty = std::make_unique<PseudoTerminal>(o.port, o.baud);
  pty->WaitForReader();
  bool first = true;
  int sentOnThisLine = 0;
  for (int round = 0; round < o.count; ++round) {
    for (const auto& r : reports) {
      if (!first) Pause(o.gapMs);
      first = false;
      if (o.vanishAfter > 0 && sentOnThisLine == o.vanishAfter) {
        // What was sent is read first: the test of a dying line is about the line, not about
        // bytes the kernel throws away with it.
        pty->WaitUntilRead();
        pty.reset();
        std::fprintf(stderr, "varnel-sim: line gone after %d reports, back in %d ms\n",
                     sentOnThisLine, o.returnAfterMs);
        Pause(o.returnAfterMs);
        pty = std::make_unique<PseudoTerminal>(o.port, o.baud);
        std::fprintf(stderr, "varnel-sim: line back at %s\n", o.port.c_str());
        pty->WaitForReader();
        sentOnThisLine = 0;
      }
      SendPaced(*pty, r, o.baud);
      ++sentOnThisLine;
    }
  }
  pty->WaitUntilRead();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  try {
    o = ParseArgs(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "varnel-sim: %s\n", e.what());
    PrintUsage(stderr);
    return 2;
  }
  if (o.help) {
    PrintUsage(stdout);
    return 0;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  // A reader that vanishes must end in a message, not in a silent SIGPIPE-like death.
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(o);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnel-sim: %s\n", e.what());
    return 1;
  }
}
