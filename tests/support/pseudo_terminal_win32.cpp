// The serial cable of the tests in the Windows build, which runs under wine: socat makes a
// pseudo-terminal on the Linux side and links it into the wine prefix as COMn (dosdevices/comn),
// which the code under test opens as a Windows COM port; the test's bytes reach socat through a
// named pipe. Closing the pipe ends socat, which hangs the line up and removes the link. A
// marker file beside the link lives exactly as long as socat does: the port number is not free
// for the next line before it has gone. (The link itself is no such sign: it dangles as soon as
// socat has closed the pseudo-terminal, and socat removes it by name a moment later, which
// would take the link of a next line made on that number with it.)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "support/pseudo_terminal.h"

namespace vk::test {

namespace {

using namespace std::chrono_literals;

// COM1 to COM9 may be the prefix's own ports; the tests take numbers from here on.
constexpr int kFirstPort = 20;
constexpr int kLastPort = 250;

HANDLE H(int handle) {
  return handle < 0 ? INVALID_HANDLE_VALUE : LongToHandle(handle);
}
int I(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE ? -1 : HandleToLong(handle);
}

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// A port number is taken for the life of its owner through a named mutex, which the test
// programs running side by side in one wine prefix all see.
class PortClaims {
 public:
  int Claim() {
    std::lock_guard lock(FMutex);
    for (int n = kFirstPort; n <= kLastPort; ++n) {
      const std::wstring name = L"Local\\VarnelKasjerTest.COM" + std::to_wstring(n);
      HANDLE h = CreateMutexW(nullptr, FALSE, name.c_str());
      if (h == nullptr) continue;
      if (GetLastError() == ERROR_ALREADY_EXISTS || InUse(n)) {
        CloseHandle(h);
        continue;
      }
      FClaims[n] = h;
      return n;
    }
    return 0;
  }
  void Release(int n) {
    std::lock_guard lock(FMutex);
    auto it = FClaims.find(n);
    if (it == FClaims.end()) return;
    CloseHandle(it->second);
    FClaims.erase(it);
  }
  // A line, or a socat still ending, on COMn.
  static bool InUse(int n) {
    return Exists(DosDevice(n, true)) || Exists(DosDevice(n, true, ".vk-live"));
  }
  static bool Exists(const std::string& windowsPath) {
    return GetFileAttributesW(Wide(windowsPath).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // The link of COMn in the prefix (or a file beside it named after it with suffix), as Linux
  // sees it or as a Windows path on drive Z:.
  static std::string DosDevice(int n, bool windowsPath, const std::string& suffix = "") {
    const char* prefix = std::getenv("WINEPREFIX");
    std::string path =
        std::string(prefix ? prefix : "") + "/dosdevices/com" + std::to_string(n) + suffix;
    if (!windowsPath) return path;
    for (char& c : path)
      if (c == '/') c = '\\';
    return "Z:" + path;
  }

 private:
  std::mutex FMutex;
  std::map<int, HANDLE> FClaims;
};

PortClaims& Claims() {
  static PortClaims claims;
  return claims;
}

// The number a VanishingLine brings its line back on; 0: a new one.
thread_local int tReturnOn = 0;

int PortNumber(const std::string& path) {
  return path.size() > 3 ? std::atoi(path.c_str() + 3) : 0;
}

// Starts socat between a named pipe beside the prefix's devices and COMn; returns the pipe's
// writing end, or nullptr. (wine hands a Linux program no Windows pipe as its input.)
HANDLE StartSocat(int n) {
  const std::string fifo = PortClaims::DosDevice(n, false, ".vk-fifo");
  const std::string live = PortClaims::DosDevice(n, false, ".vk-live");
  const std::wstring liveName = Wide(PortClaims::DosDevice(n, true, ".vk-live"));
  HANDLE marker = CreateFileW(liveName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker == INVALID_HANDLE_VALUE) return nullptr;
  CloseHandle(marker);
  // socat's output must not hold the test's own output open after the test has ended.
  HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = null;
  si.hStdOutput = null;
  si.hStdError = null;
  // In a session of its own: what socat signals to its group must not reach wine's server. The
  // shell removes the marker once socat has ended.
  std::wstring command =
      Wide("/usr/bin/setsid /bin/sh -c \"/usr/bin/socat -u -t 0.05 'PIPE:" + fifo +
           ",unlink-early,unlink-close' 'pty,raw,echo=0,link=" + PortClaims::DosDevice(n, false) +
           "'; rm -f '" + live + "'\"");
  PROCESS_INFORMATION pi{};
  // wine starts a Linux program given by its Linux path as it would a Windows one.
  const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &si, &pi);
  if (null != INVALID_HANDLE_VALUE) CloseHandle(null);
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  if (!started) {
    DeleteFileW(liveName.c_str());
    return nullptr;
  }
  // socat makes the named pipe, then waits for its writer; a socat that could not start has
  // ended already.
  const std::wstring name = Wide(PortClaims::DosDevice(n, true, ".vk-fifo"));
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && PortClaims::InUse(n)) {
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

HANDLE OpenPort(int n) {
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(n);
  return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

// Waits (generously: the machine is busy) until COMn can be opened; the open port or nothing.
HANDLE WaitForPort(int n) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    HANDLE h = OpenPort(n);
    if (h != INVALID_HANDLE_VALUE) return h;
    std::this_thread::sleep_for(10ms);
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

PseudoTerminal::PseudoTerminal(bool keepSlaveOpen) {
  const int n = tReturnOn ? tReturnOn : Claims().Claim();
  if (n == 0) return;
  HANDLE pipe = StartSocat(n);
  HANDLE port = pipe ? WaitForPort(n) : INVALID_HANDLE_VALUE;
  if (port == INVALID_HANDLE_VALUE) {
    if (pipe) CloseHandle(pipe);
    if (!tReturnOn) Claims().Release(n);
    return;
  }
  if (keepSlaveOpen) {
    slave_ = I(port);
  } else {
    CloseHandle(port);
  }
  master_ = I(pipe);
  path_ = "COM" + std::to_string(n);
}

PseudoTerminal::~PseudoTerminal() {
  Unplug();
  if (slave_ >= 0) CloseHandle(H(slave_));
  // A VanishingLine keeps its number for the line's return.
  if (!path_.empty() && !tReturnOn) Claims().Release(PortNumber(path_));
}

bool PseudoTerminal::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (master_ < 0 ||
        !WriteFile(H(master_), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr) ||
        n == 0)
      return false;
    bytes.remove_prefix(n);
  }
  return true;
}

int PseudoTerminal::Waiting() const {
  if (slave_ < 0) return 0;
  DWORD errors = 0;
  COMSTAT stat{};
  return ClearCommError(H(slave_), &errors, &stat) ? static_cast<int>(stat.cbInQue) : 0;
}

void PseudoTerminal::Unplug() {
  if (master_ < 0) return;
  CloseHandle(H(master_));
  master_ = -1;
  // socat ends on the pipe's end; the line is down once socat has gone, its link with it.
  const int n = PortNumber(path_);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (PortClaims::InUse(n) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
}

// On Windows the line is a COM port: link() is its name, kept over Vanish and Return.
VanishingLine::VanishingLine(std::filesystem::path) {
  const int n = Claims().Claim();
  if (n != 0) link_ = "COM" + std::to_string(n);
  Return();
}

VanishingLine::~VanishingLine() {
  Vanish();
  Claims().Release(PortNumber(link_.string()));
}

void VanishingLine::Vanish() {
  tReturnOn = PortNumber(link_.string());
  pty_.reset();
  tReturnOn = 0;
}

void VanishingLine::Return() {
  Vanish();
  const int n = PortNumber(link_.string());
  if (n == 0) return;
  tReturnOn = n;
  pty_ = std::make_unique<PseudoTerminal>();
  tReturnOn = 0;
}

bool VanishingLine::Write(std::string_view bytes) {
  return pty_ && pty_->Write(bytes);
}

int VanishingLine::Waiting() const {
  return pty_ ? pty_->Waiting() : 0;
}

}  // namespace vk::test
