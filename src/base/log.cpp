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

struct LogState {
  std::mutex mutex;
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
    text.replace(pos, what.size(), " ");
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
  line += Utf8ToUtf16("[" + FormatLocalTime(std::time(nullptr), "%Y-%m-%d %H:%M:%S") + "][" +
                      LogLevelTag(level) + "] ");
  line += Utf8ToUtf16(entryText);
  line += u"\r\n";
  WriteAll(s.fd, line);
}

// The caller has already applied the debug switch.
void Log(int level, std::string_view source, std::string_view text) {
  try {
    std::string entry = text.empty() ? std::string(source) : Format("%s - %s", {source, text});
    auto& s = State();
    std::lock_guard lock(s.mutex);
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
  std::string text;
  try {
    text = Format(format, args);
  } catch (...) {
    text = "formatin error in AddToLog!!!";
  }
  Log(level, source, text);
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
                platform::ComputerName(), platform::UserName()});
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
    file += "_" + FormatLocalTime(std::time(nullptr), "%Y-%m-%d") + ".mjf";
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
