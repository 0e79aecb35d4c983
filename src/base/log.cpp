#include "base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "platform/program.h"

namespace vk {

namespace {

struct LogState {
  std::mutex mutex;
  int fd = -1;
  std::filesystem::path file;
  std::filesystem::path programFile;
  std::vector<int64_t> beginStack;
  std::map<int, TLogObserver> observers;
  int nextObserver = 1;
  std::function<int64_t()> ticks;
};

LogState& State() {
  static LogState* s = new LogState;  // never destroyed: entries may come during shutdown
  return *s;
}

int64_t NowTicks(LogState& s) {
  if (s.ticks) return s.ticks();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string LocalTime(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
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

void AppendUtf16(std::u16string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (s[i + 1] & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3Fu);
      len = 2;
      if (cp < 0x80) cp = 0xFFFD;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size() && (s[i + 1] & 0xC0) == 0x80 &&
               (s[i + 2] & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3Fu);
      len = 3;
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size() && (s[i + 1] & 0xC0) == 0x80 &&
               (s[i + 2] & 0xC0) == 0x80 && (s[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
           (s[i + 3] & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
}

void WriteAll(int fd, const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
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
}

std::filesystem::path MarkerFile(const LogState& s) {
  auto program = s.programFile.empty() ? platform::ProgramFilePath() : s.programFile;
  return program.string() + ".DEBUG";
}

// Writes one finished entry text; the caller holds the lock.
void WriteEntry(LogState& s, int level, const std::string& entryText) {
  for (auto& [id, obs] : s.observers) {
    try {
      obs(level, entryText);
    } catch (...) {
    }
  }
  if (s.fd < 0) return;
  std::u16string line;
  AppendUtf16(line, "[" + LocalTime("%Y-%m-%d %H:%M:%S") + "][" + LogLevelTag(level) + "] ");
  AppendUtf16(line, entryText);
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
  if (level == llDebug && !IsDebugLogEnabled()) return;
  Log(level, source, text);
}

void AddToLog(int level, std::string_view source, std::string_view format,
              std::initializer_list<FmtArg> args) {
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

bool OpenLog(const std::filesystem::path& programFile) {
  CloseLog();
  try {
    std::string start =
        Format("Process \"%s\" version \"%s\" running on OS %s, \"%s\\%s\"",
               {programFile.string(), platform::ProgramVersion(), platform::OsDescription(),
                platform::ComputerName(), platform::UserName()});
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.programFile = programFile;
    std::error_code ec;
    auto folder = programFile.parent_path() / "log";
    // The log tells what the cashiers did: a folder made here is for the user only.
    if (!std::filesystem::exists(folder, ec)) {
      std::filesystem::create_directories(folder.parent_path(), ec);
      ::mkdir(folder.c_str(), 0700);
    }
    if (!std::filesystem::is_directory(folder, ec)) return false;
    auto file = folder / (programFile.stem().string() + "_" + LocalTime("%Y-%m-%d") + ".mjf");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return false;
    }
    if (st.st_size > 0) WriteAll(fd, u"\r\n");
    s.fd = fd;
    s.file = file;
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
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.file.clear();
  s.beginStack.clear();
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
  return id;
}

void RemoveLogObserver(int id) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.observers.erase(id);
}

void SetLogTickSource(std::function<int64_t()> ticks) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  s.ticks = std::move(ticks);
}

}  // namespace vk
