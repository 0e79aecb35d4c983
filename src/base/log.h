// The program's day log: one UTF-16 file per start day in the folder "log" beside the program,
// one line per entry, ten levels, a debug switch by marker file and timed Begin/End pairs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/format.h"

namespace vk {

enum TLogLevel : int {
  llStart = 0,
  llSystem = 1,
  llBegin = 2,
  llEnd = 3,
  llInfo = 4,
  llWarning = 5,
  llError = 6,
  llData = 7,
  llAction = 8,
  llDebug = 9,
};

// Writes one entry: "source" when text is empty, else "source - text", on one line, flushed to
// disk before returning; safe from any thread. A Begin entry starts a timer, the matching End
// entry gets " - Elapsed time: hh:mm:ss" (pairs nest). Never raises.
void AddToLog(int level, std::string_view source, std::string_view text);
// The same with the text made by Format(format, args); "formatin error in AddToLog!!!" when
// the format cannot be filled.
void AddToLog(int level, std::string_view source, std::string_view format,
              std::initializer_list<FmtArg> args);

// Entries that what arrives from outside decides the number of (each received text, each bad
// request of a peer): the same as AddToLog within a budget, so that a flood on the serial line
// or the network cannot fill the disk through the log. Per source, at most a number of entries
// and bytes a minute; the first entry of a source after a minute with entries left out says how
// many. All such entries together stop at a daily number of bytes, with one notice.
void AddPeerLog(int level, std::string_view source, std::string_view text);
void AddPeerLog(int level, std::string_view source, std::string_view format,
                std::initializer_list<FmtArg> args);

struct TPeerLogBudget {
  int entriesPerMinute = 30;
  // Entry text (UTF-8) per source and minute: about what a serial line at 9600 baud carries.
  uint64_t bytesPerMinute = 64 * 1024;
  uint64_t bytesPerDay = 4 * 1024 * 1024;
};
// Replaces the budget (tests); what has been used so far starts anew.
void SetPeerLogBudget(const TPeerLogBudget& budget);

// Debug entries are written only while the marker file (program path + ".DEBUG") exists.
bool IsDebugLogEnabled();
// That marker file's path (beside the open log's program file, else beside this program).
std::filesystem::path DebugMarkerFile();

// Opens (creating when needed) the log of programFile: in logFolder (empty: folder "log" beside
// it), file "<name>_<yyyy-mm-dd>.mjf", and writes the Start entry. Returns false, leaving
// logging off, when the folder or file cannot be made. A log already open is closed first.
bool OpenLog(const std::filesystem::path& programFile, const std::filesystem::path& logFolder = {});
void CloseLog();
// Path of the open log file, empty when none is open.
std::filesystem::path CurrentLogFile();

// The seven-character tag of a level ("Error  "); "Unknown" outside 0..9.
std::string LogLevelTag(int level);
// Elapsed milliseconds as "hh:mm:ss" rounded to the whole second.
std::string FormatElapsed(int64_t milliseconds);

// Observers see every entry that passes the debug switch, as the line text without the time
// stamp and tag, whether or not a file is open. They run on the writing thread, under the log's
// lock, so they must be quick and must not log themselves.
using TLogObserver = std::function<void(int level, const std::string& entryText)>;
int AddLogObserver(TLogObserver observer);
void RemoveLogObserver(int id);

// The millisecond tick source of Begin/End pairs; tests replace it. nullptr restores the clock.
void SetLogTickSource(std::function<int64_t()> ticks);

}  // namespace vk
