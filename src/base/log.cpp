#include "base/log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "base/local_time.h"
#include "base/text_utf.h"
#include "platform/program.h"

namespace vk {

namespace {

#ifdef _WIN32
using TLogFile = HANDLE;
const TLogFile kNoFile = INVALID_HANDLE_VALUE;
#else
using TLogFile = int;
constexpr TLogFile kNoFile = -1;
#endif

// What the entries of AddPeerLog have used of their budget.
struct PeerBudgetState {
  struct Window {
    int64_t start = 0;
    bool started = false;
    int entries = 0;
    uint64_t bytes = 0;
    int leftOut = 0;
  };
  TPeerLogBudget budget;
  std::map<std::string, Window, std::less<>> sources;  // keyed by the code's own source names
  std::string day;
  uint64_t dayBytes = 0;
  bool dayNoticeWritten = false;
};

struct LogState {
  std::mutex mutex;
  PeerBudgetState peer;
  TLogFile fd = kNoFile;
  std::filesystem::path file;
  std::filesystem::path programFile;
  std::vector<int64_t> beginStack;
  std::map<int, TLogObserver> observers;
  int nextObserver = 1;
  std::function<int64_t()> ticks;
  // Whether an entry goes anywhere (a file or an observer), read without the lock: with no log
  // open an entry costs one load instead of its formatting (the parsers log every report).
  std::atomic<bool> wanted{false};

  // Under the lock.
  void UpdateWanted() { wanted.store(fd != kNoFile || !observers.empty()); }
};

LogState& State() {
  static LogState* s = new LogState;  // never destroyed: entries may come during shutdown
  return *s;
}

// Begin and End entries keep their stack even with nowhere to write.
bool Unwanted(int level) {
  return level != llBegin && level != llEnd && !State().wanted.load();
}

int64_t NowTicks(LogState& s) {
  if (s.ticks) return s.ticks();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ReplaceAll(std::string& text, std::string_view what) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), 1, ' ');
    ++pos;
  }
}

// An entry never spans lines. The kinds of break are replaced one after the other, LF CR first,
// so "a\r\n\r\nb" gives three blanks: its middle is an LF CR pair.
std::string OneLine(std::string text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  ReplaceAll(text, "\n\r");
  ReplaceAll(text, "\r\n");
  ReplaceAll(text, "\n");
  ReplaceAll(text, "\r");
  return text;
}

void WriteAll(TLogFile fd, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
#ifdef _WIN32
  while (left > 0) {
    DWORD n = 0;
    const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
    if (!WriteFile(fd, p, chunk, &n, nullptr) || n == 0) return;
    p += n;
    left -= n;
  }
  // An entry must survive a crash or power loss right after it was logged: the log is what is
  // left to explain what happened.
  FlushFileBuffers(fd);
#else
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // An entry must survive a crash or power loss right after it was logged: the log is what is
  // left to explain what happened.
  ::fdatasync(fd);
#endif
}

// Opens (creating it when missing) a regular file for appending; other programs may read it and
// a second start of the program may append to it too. Gives kNoFile on failure; size: its
// length at opening.
TLogFile OpenForAppend(const std::filesystem::path& file, int64_t& size) {
#ifdef _WIN32
  HANDLE h =
      CreateFileW(file.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kNoFile;
  LARGE_INTEGER length{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &length)) {
    CloseHandle(h);
    return kNoFile;
  }
  size = length.QuadPart;
  return h;
#else
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kNoFile;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kNoFile;
  }
  size = st.st_size;
  return fd;
#endif
}

void CloseFile(TLogFile fd) {
#ifdef _WIN32
  CloseHandle(fd);
#else
  ::close(fd);
#endif
}

std::filesystem::path MarkerFile(const LogState& s) {
  auto program = s.programFile.empty() ? platform::ProgramFilePath() : s.programFile;
  program += ".DEBUG";
  return program;
}

// The path as UTF-8 whatever the system's narrow code page (Windows).
std::string Utf8Text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Writes one finished entry text; the caller holds the lock.
void WriteEntry(LogState& s, int level, const std::string& entryText) {
  for (auto& [id, obs] : s.observers) {
    try {
      obs(level, entryText);
    } catch (...) {
    }
  }
  if (s.fd == kNoFile) return;
  std::u16string line;
  std::string head = "[";
  head += FormatLocalTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
  head += "][";
  head += LogLevelTag(level);
  head += "] ";
  line += Utf8ToUtf16(head);
  line += Utf8ToUtf16(entryText);
  line += u"\r\n";
  WriteAll(s.fd, line);
}

constexpr int64_t kMinuteMs = 60 * 1000;
constexpr const char* kBudgetSource = "TLog.AddPeerLog";

// Whether an entry of source with entryBytes may be written; writes the notices that go before
// it. The caller holds the lock.
bool TakePeerBudget(LogState& s, std::string_view source, uint64_t entryBytes) {
  PeerBudgetState& p = s.peer;
  const std::string today = FormatLocalTime(std::time(nullptr), "%Y-%m-%d");
  if (today != p.day) {
    p.day = today;
    p.dayBytes = 0;
    p.dayNoticeWritten = false;
  }
  if (p.dayBytes + entryBytes > p.budget.bytesPerDay) {
    if (!p.dayNoticeWritten)
      WriteEntry(s, llWarning,
                 Format("%s - daily limit of %d bytes for entries caused by the serial line and "
                        "network peers reached; such entries are left out until tomorrow",
                        {kBudgetSource, p.budget.bytesPerDay}));
    p.dayNoticeWritten = true;
    return false;
  }
  auto it = p.sources.find(source);
  if (it == p.sources.end())
    it = p.sources.emplace(std::string(source), PeerBudgetState::Window{}).first;
  PeerBudgetState::Window& w = it->second;
  const int64_t now = NowTicks(s);
  if (!w.started || now - w.start >= kMinuteMs) {
    if (w.leftOut > 0)
      WriteEntry(
          s, llWarning,
          Format("%s - %d similar log entries left out in the last minute", {source, w.leftOut}));
    w = PeerBudgetState::Window{now, true};
  }
  if (w.entries >= p.budget.entriesPerMinute || w.bytes + entryBytes > p.budget.bytesPerMinute) {
    ++w.leftOut;
    return false;
  }
  ++w.entries;
  w.bytes += entryBytes;
  p.dayBytes += entryBytes;
  return true;
}

// The caller has already applied the debug switch.
void Log(int level, std::string_view source, std::string_view text, bool peer = false) {
  try {
    std::string entry = text.empty() ? std::string(source) : Format("%s - %s", {source, text});
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (peer && !TakePeerBudget(s, source, entry.size())) return;
    if (level == llBegin) {
      s.beginStack.push_back(NowTicks(s));
    } else if (level == llEnd && !s.beginStack.empty()) {
      int64_t started = s.beginStack.back();
      s.beginStack.pop_back();
      std::string elapsed = FormatElapsed(NowTicks(s) - started);
      entry = entry.empty() ? "Elapsed time: " + elapsed : entry + " - Elapsed time: " + elapsed;
    }
    WriteEntry(s, level, OneLine(std::move(entry)));
  } catch (...) {
    // The log never raises to its callers.
  }
}

std::string FilledText(std::string_view format, std::initializer_list<FmtArg> args) {
  try {
    return Format(format, args);
  } catch (...) {
    return "formatin error in AddToLog!!!";
  }
}

}  // namespace

std::string LogLevelTag(int level) {
  static const char* const tags[] = {"Start  ", "System ", "Begin  ", "End    ", "Info   ",
                                     "Warning", "Error  ", "Data   ", "Action ", "DEBUG  "};
  if (level < 0 || level > 9) return "Unknown";
  return tags[level];
}

std::string FormatElapsed(int64_t ms) {
  if (ms < 0) ms = 0;
  int64_t total = (ms + 500) / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>((total / 60) % 60), static_cast<long long>(total % 60));
  return buf;
}

void AddToLog(int level, std::string_view source, std::string_view text) {
  if (Unwanted(level)) return;
  if (level == llDebug && !IsDebugLogEnabled()) return;
  Log(level, source, text);
}

void AddToLog(int level, std::string_view source, std::string_view format,
              std::initializer_list<FmtArg> args) {
  if (Unwanted(level)) return;
  if (level == llDebug && !IsDebugLogEnabled()) return;
  Log(level, source, FilledText(format, args));
}

void AddPeerLog(int level, std::string_view source, std::string_view text) {
  if (level == llDebug && !IsDebugLogEnabled()) return;
  Log(level, source, text, true);
}

void AddPeerLog(int level, std::string_view source, std::string_view format,
                std::initializer_list<FmtArg> args) {
  if (level == llDebug && !IsDebugLogEnabled()) return;
  Log(level, source, FilledText(format, args), true);
}

void SetPeerLogBudget(const TPeerLogBudget& budget) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.peer = PeerBudgetState{};
  s.peer.budget = budget;
}

std::filesystem::path DebugMarkerFile() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return MarkerFile(s);
}

bool IsDebugLogEnabled() {
  try {
    const std::filesystem::path marker = DebugMarkerFile();
    std::error_code ec;
    return std::filesystem::is_regular_file(marker, ec);
  } catch (...) {
    return false;
  }
}

bool OpenLog(const std::filesystem::path& programFile, const std::filesystem::path& logFolder) {
  CloseLog();
  try {
    std::string start =
        Format("Process \"%s\" version \"%s\" running on OS %s, \"%s\\%s\"",
               {Utf8Text(programFile), platform::ProgramVersion(), platform::OsDescription(),
                platform::UserDomain(), platform::UserName()});
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.programFile = programFile;
    std::error_code ec;
    auto folder = logFolder.empty() ? programFile.parent_path() / "log" : logFolder;
    // The log tells what the cashiers did: a folder made here is for the user only.
    if (!std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder.parent_path(), ec);
#ifdef _WIN32
      std::filesystem::create_directory(folder, ec);
#else
      ::mkdir(folder.c_str(), 0700);
#endif
    }
    if (!std::filesystem::is_directory(folder, ec)) return false;
    auto file = folder / programFile.stem();
    file += "_";
    file += FormatLocalTime(std::time(nullptr), "%Y-%m-%d") + ".mjf";
    int64_t size = 0;
    TLogFile fd = OpenForAppend(file, size);
    if (fd == kNoFile) return false;
    if (size > 0) WriteAll(fd, u"\r\n");
    s.fd = fd;
    s.file = file;
    s.UpdateWanted();
    // Under the same lock, so that no other thread's entry comes before the Start entry.
    WriteEntry(s, llStart, OneLine(std::move(start)));
    return true;
  } catch (...) {
    return false;
  }
}

void CloseLog() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.fd != kNoFile) CloseFile(s.fd);
  s.fd = kNoFile;
  s.file.clear();
  s.beginStack.clear();
  s.UpdateWanted();
}

std::filesystem::path CurrentLogFile() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.file;
}

int AddLogObserver(TLogObserver observer) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  int id = s.nextObserver++;
  s.observers[id] = std::move(observer);
  s.UpdateWanted();
  return id;
}

void RemoveLogObserver(int id) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.observers.erase(id);
  s.UpdateWanted();
}

void SetLogTickSource(std::function<int64_t()> ticks) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.ticks = std::move(ticks);
}

}  // namespace vk
