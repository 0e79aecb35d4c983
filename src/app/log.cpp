/*
 * Writes log entries as UTF-16 lines to a daily file in a "log" folder beside the program and
 * passes each one to the registered observers. Both AddToLog forms lead to Log, which applies the
 * debug switch, measures Begin/End pairs and hands one line of text to WriteEntry. All of it
 * shares a single state under one mutex that is not recursive, so code holding the lock must not
 * call a function that takes it. Until OpenLog succeeds, entries reach only the observers.
 */
#include "app/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <vector>

#include "platform/program.h"

namespace vk {

namespace {

struct LogState {
  std::mutex mutex;
  // -1 means that no file is open; WriteEntry then stops after the observers.
  int fd = -1;
  std::filesystem::path file;
  std::filesystem::path programFile;
  // Start ticks of the Begin entries not yet ended, shared by all threads. An End takes the newest
  // one, so nested pairs must close in reverse order.
  std::vector<int64_t> beginStack;
  std::map<int, TLogObserver> observers;
  int nextObserver = 1;
  std::function<int64_t()> ticks;
};

LogState& State() {
  static LogState* s = new LogState;  // never destroyed: entries may come during shutdown
  return *s;
}

// The caller holds the lock, because the tick source can be replaced at run time. The steady clock
// keeps measured times unaffected by changes of the system time.
int64_t NowTicks(LogState& s) {
  if (s.ticks) return s.ticks();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string LocalTime(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm {};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

// Keeps an entry on one line of the file. Two equal characters are two breaks, so CR LF gives one
// space and LF LF gives two.
std::string OneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      // LF CR and CR LF count as one break.
      if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c) ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

void AppendUtf16(std::u16string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // An invalid byte yields one replacement character and advances by one, so decoding resumes at
    // the next byte.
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
      // Rejects overlong forms and encoded surrogates; the three bytes together give one
      // replacement character.
      if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size() && (s[i + 1] & 0xC0) == 0x80 &&
               (s[i + 2] & 0xC0) == 0x80 && (s[i + 3] & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
           (s[i + 3] & 0x3Fu);
      len = 4;
      if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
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
    // Low byte first, whatever the machine's byte order: "A" is written as 41 00.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // A write may take only part of the data, so the loop goes on with the rest. An interrupted
    // call is repeated; after other errors the remainder is dropped.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::filesystem::path MarkerFile(const LogState& s) {
  auto program = s.programFile.empty() ? platform::ProgramFilePath() : s.programFile;
  // Appended to the full name, extension included: "app.exe" gives "app.exe.DEBUG".
  return program.string() + ".DEBUG";
}

// Writes one finished entry text; the caller holds the lock.
void WriteEntry(LogState& s, int level, const std::string& entryText) {
  for (auto& [id, obs] : s.observers) {
    try {
      // Observers run under the lock, so they must not log or add or remove observers themselves.
      // An exception from one does not keep the entry from the others or from the file.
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

void Log(int level, std::string_view source, std::string text) {
  try {
    // Checked before locking, since IsDebugLogEnabled takes the same mutex.
    if (level == llDebug && !IsDebugLogEnabled()) return;
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (level == llBegin) {
      s.beginStack.push_back(NowTicks(s));
    } else if (level == llEnd && !s.beginStack.empty()) {
      // An End without an open Begin skips this branch and is logged without a time.
      int64_t started = s.beginStack.back();
      s.beginStack.pop_back();
      std::string elapsed = FormatElapsed(NowTicks(s) - started);
      text = text.empty() ? "Elapsed time: " + elapsed : text + " - Elapsed time: " + elapsed;
    }
    std::string entry;
    if (text.empty())
      entry = source;
    else if (source.empty())
      entry = std::move(text);
    else
      entry = std::string(source) + " - " + text;
    WriteEntry(s, level, OneLine(entry));
  } catch (...) {
    // The log never raises to its callers.
  }
}

}  // namespace

std::string LogLevelTag(int level) {
  // Indexed by level, so the order must match the level constants; the padding to seven characters
  // keeps the entries aligned.
  static const char* const tags[] = {"Start  ", "System ", "Begin  ", "End    ", "Info   ",
                                     "Warning", "Error  ", "Data   ", "Action ", "DEBUG  "};
  if (level < 0 || level > 9) return "Unknown";
  return tags[level];
}

std::string FormatElapsed(int64_t ms) {
  if (ms < 0) ms = 0;
  // Rounds to the nearest second: 499 ms gives 00:00:00 and 500 ms gives 00:00:01. Hours are not
  // wrapped into days.
  int64_t total = (ms + 500) / 1000;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", static_cast<long long>(total / 3600),
                static_cast<long long>((total / 60) % 60), static_cast<long long>(total % 60));
  return buf;
}

void AddToLog(int level, std::string_view source, std::string_view text) {
  Log(level, source, std::string(text));
}

void AddToLog(int level, std::string_view source, std::string_view format,
              std::initializer_list<FmtArg> args) {
  // Saves the formatting work when debug entries are off.
  if (level == llDebug && !IsDebugLogEnabled()) return;
  std::string text;
  try {
    text = Format(format, args);
  } catch (...) {
    text = "formatin error in AddToLog!!!";
  }
  Log(level, source, std::move(text));
}

bool IsDebugLogEnabled() {
  std::filesystem::path marker;
  {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    marker = MarkerFile(s);
  }
  std::error_code ec;
  // Tested on each call and outside the lock, so creating or deleting the marker takes effect
  // while the program runs. A file system error counts as off.
  return std::filesystem::is_regular_file(marker, ec);
}

bool OpenLog(const std::filesystem::path& programFile) {
  // Must come before the lock below, which CloseLog takes itself.
  CloseLog();
  auto& s = State();
  std::error_code ec;
  auto folder = programFile.parent_path() / "log";
  {
    std::lock_guard lock(s.mutex);
    // Set before anything can fail, so the debug marker is looked up beside this program even when
    // no file can be opened.
    s.programFile = programFile;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return false;
    // The date is taken once, so entries after midnight stay in the file opened here.
    auto file = folder / (programFile.stem().string() + "_" + LocalTime("%Y-%m-%d") + ".mjf");
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    off_t size = ::lseek(fd, 0, SEEK_END);
    // A blank line separates this run from the earlier ones in the same file.
    if (size > 0) WriteAll(fd, u"\r\n");
    s.fd = fd;
    s.file = file;
  }
  // Outside the block above, because AddToLog needs the mutex.
  AddToLog(llStart, "",
           Format("Process \"%s\" version \"%s\" running on OS %s, \"%s\\%s\"",
                  {programFile.string(), platform::ProgramVersion(), platform::OsDescription(),
                   platform::ComputerName(), platform::UserName()}));
  return true;
}

void CloseLog() {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.file.clear();
  // An End logged later must not pair with a Begin from before the closing. Observers, program
  // file and tick source are kept.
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
  // Observers are called under this same lock, so once this returns the removed one is no longer
  // running. An unknown id is ignored.
  s.observers.erase(id);
}

void SetLogTickSource(std::function<int64_t()> ticks) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  // An empty function restores the steady clock. Switching between a Begin and its End would
  // subtract readings of two different clocks.
  s.ticks = std::move(ticks);
}

}  // namespace vk
