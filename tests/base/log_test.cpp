#include "base/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <thread>
#include <vector>

#include "base/local_time.h"
#include "base/text_utf.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// The log file decoded to UTF-8, only for checking; refuses anything that is not whole
// UTF-16 LE code units.
std::string DecodeUtf16Le(const std::string& bytes) {
  EXPECT_EQ(bytes.size() % 2, 0u);
  return Utf16BytesToUtf8(bytes, false);
}

// Lines split at CR LF; a lone CR or LF inside a line stays in it (and fails the checks).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each step skips the two bytes of CR LF, so "a\r\n\r\n" gives "a" and an empty line. Text after
  // the last CR LF is not returned, but it leaves start short of the end and fails the check
  // below.
  for (size_t pos; (pos = text.find("\r\n", start)) != std::string::npos; start = pos + 2)
    lines.push_back(text.substr(start, pos - start));
  EXPECT_EQ(start, text.size()) << "the file does not end with CR LF";
  return lines;
}

std::string Today() {
  return FormatLocalTime(std::time(nullptr), "%Y-%m-%d");
}

// "[yyyy-mm-dd hh:mm:ss][Tag    ] " and the entry text.
const std::regex kLine(R"(^\[(\d{4}-\d{2}-\d{2}) (\d{2}):(\d{2}):(\d{2})\]\[(.{7})\] (.*)$)");

struct Entry {
  std::string tag;
  std::string text;
};

std::vector<Entry> Entries(const fs::path& file) {
  std::vector<Entry> entries;
  for (const auto& line : Lines(DecodeUtf16Le(ReadFileBytes(file)))) {
    std::smatch m;
    // An empty line is kept as an entry without a tag, because it is what separates two runs in
    // one file.
    if (line.empty()) {
      entries.push_back({"", ""});
      continue;
    }
    EXPECT_TRUE(std::regex_match(line, m, kLine)) << line;
    // The check above has already failed the test; this only keeps a line without groups from
    // being added as an entry.
    if (m.empty()) continue;
    entries.push_back({m[5], m[6]});
  }
  return entries;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the program folder is made here; the log folder inside it is left for OpenLog to
    // create.
    fs::create_directories(dir_.path() / "prog");
    ASSERT_TRUE(OpenLog(program_));
  }
  void TearDown() override {
    CloseLog();
    SetLogTickSource(nullptr);
  }
  // Entries written since OpenLog, without the Start entry.
  std::vector<Entry> Written() {
    // The log is still open while its file is read, so this relies on each entry having reached
    // the file when AddToLog returns.
    auto all = Entries(CurrentLogFile());
    EXPECT_FALSE(all.empty());
    if (!all.empty()) all.erase(all.begin());
    return all;
  }

  // Must stay declared before program_, whose initializer uses it: members are built in order of
  // declaration.
  TempDir dir_;
  fs::path program_ = dir_.path() / "prog" / "tallomat3.exe";
};

TEST_F(LogTest, FileIsNamedByProgramAndDayAndStartsWithTheStartEntry) {
  EXPECT_EQ(CurrentLogFile(), dir_.path() / "prog" / "log" / ("tallomat3_" + Today() + ".mjf"));
  auto entries = Entries(CurrentLogFile());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].tag, "Start  ");
  // The path as it stands (a Windows path is full of backslashes), then the pattern.
  const std::string head = "Process \"" + program_.string() + "\" version \"";
  ASSERT_THAT(entries[0].text, ::testing::StartsWith(head));
  EXPECT_TRUE(std::regex_match(entries[0].text.substr(head.size()),
                               std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+\" "
                                          "running on OS .+, \".+\\\\.+\"")))
      << entries[0].text;
}

// The log records what the cashiers did: other users of the machine may not read it.
TEST_F(LogTest, FileAndTheFolderMadeForItAreTheUsersOnly) {
#ifdef _WIN32
  // Windows has no mode bits: the log inherits the access list of the user's own program folder.
  GTEST_SKIP() << "POSIX file modes";
#endif
  EXPECT_EQ(fs::status(CurrentLogFile()).permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(dir_.path() / "prog" / "log").permissions(), fs::perms::owner_all);
}

TEST_F(LogTest, EntryTextIsSourceOrSourceDashText) {
  AddToLog(llError, "X.y", "");
  AddToLog(llError, "X.y", "boom");
  AddToLog(llInfo, "X.y", "%s=%d", {"port", 3});
  // Two placeholders and one value: the format error does not reach the caller, and a fixed text
  // takes the place of the entry's text. It is compared letter for letter, spelling included.
  AddToLog(llWarning, "X.y", "%s %s", {"one"});
  auto e = Written();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].tag, "Error  ");
  EXPECT_EQ(e[0].text, "X.y");
  EXPECT_EQ(e[1].text, "X.y - boom");
  EXPECT_EQ(e[2].tag, "Info   ");
  EXPECT_EQ(e[2].text, "X.y - port=3");
  EXPECT_EQ(e[3].tag, "Warning");
  EXPECT_EQ(e[3].text, "X.y - formatin error in AddToLog!!!");
}

TEST_F(LogTest, EveryLevelHasItsSevenCharacterTag) {
  // The index is the level number, so the order matters. Short names are padded with blanks to
  // seven characters, the width that kLine expects.
  const char* tags[] = {"Start  ", "System ", "Begin  ", "End    ", "Info   ",
                        "Warning", "Error  ", "Data   ", "Action ", "DEBUG  "};
  for (int level = 0; level <= 9; ++level) EXPECT_EQ(LogLevelTag(level), tags[level]);
}

TEST_F(LogTest, FileIsUtf16LittleEndianWithoutByteOrderMarkAndCrLf) {
  AddToLog(llInfo, "T", "zaż");
  std::string bytes = ReadFileBytes(CurrentLogFile());
  ASSERT_GE(bytes.size(), 4u);
  // The length is given because the text holds zero bytes. The literal is split after the first
  // one, since "\02" would be read as a single octal escape.
  EXPECT_EQ(bytes.substr(0, 4), std::string("[\0"
                                            "2\0",
                                            4))
      << "no BOM, the year follows";
  // "T - za" + U+017C + CR LF, two bytes a character, low byte first.
  std::string tail("T\0 \0-\0 \0z\0a\0\x7C\x01\r\0\n\0", 18);
  // Nine code units make 18 bytes: seven for "T - za" and U+017C, two for the line end.
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
}

// Text from outside (a device, a peer) may be broken UTF-8: the entry keeps the rest of it, with
// U+FFFD for each byte that is not valid, and the file stays whole UTF-16.
TEST_F(LogTest, InvalidUtf8InAnEntryBecomesReplacementCharacters) {
  // Two bad bytes follow "a" and two follow "b", the latter a three-byte sequence cut short, so
  // each place gets two U+FFFD; the four-byte sequence at the end is valid and stays one
  // character. The literal is split because b and c would otherwise be taken as further hex
  // digits.
  AddToLog(llData, "S",
           "a\xC0\xAF"
           "b\xE2\x82"
           "c\xF0\x9F\x98\x80");
  auto e = Written();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].text,
            "S - a\uFFFD\uFFFD"
            "b\uFFFD\uFFFD"
            "c\U0001F600");
}

TEST_F(LogTest, LineBreaksInsideAnEntryBecomeBlanks) {
  // A pair in either order counts as one break, while two CRs give two blanks. "\r\n\r\n" gives
  // three: the LF CR in the middle is taken as the pair, leaving a lone CR before it and a lone LF
  // after it.
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"a\r\nb", "a b"},  {"a\n\rb", "a b"},       {"a\nb\rc", "a b c"},
      {"a\r\rb", "a  b"}, {"a\r\n\r\nb", "a   b"}, {"\r\nend", " end"},
  };
  for (const auto& c : cases) AddToLog(llData, "S", c.text);
  // Breaks are replaced in the source and in formatted values too, not only in plain text.
  AddToLog(llData, "S\r\nsource", "%s", {"x\ny"});
  auto e = Written();
  ASSERT_EQ(e.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(e[i].text, "S - " + cases[i].expected) << "case " << i;
  EXPECT_EQ(e.back().text, "S source - x y");
}

TEST_F(LogTest, DebugEntriesFollowTheMarkerFileWhileRunning) {
  // The suffix follows the whole file name, extension included: tallomat3.exe.DEBUG. An empty file
  // is enough, and its presence takes effect without reopening the log.
  fs::path marker = program_.string() + ".DEBUG";
  AddToLog(llDebug, "D", "before");
  EXPECT_FALSE(IsDebugLogEnabled());
  WriteFileBytes(marker, "");
  EXPECT_TRUE(IsDebugLogEnabled());
  AddToLog(llDebug, "D", "with marker");
  AddToLog(llDebug, "D", "%s", {"formatted"});
  fs::remove(marker);
  AddToLog(llDebug, "D", "after");
  AddToLog(llDebug, "D", "%s", {"after"});
  auto e = Written();
  // Five debug entries were asked for; only the two made while the marker existed were written.
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].tag, "DEBUG  ");
  EXPECT_EQ(e[0].text, "D - with marker");
  EXPECT_EQ(e[1].text, "D - formatted");
}

TEST_F(LogTest, EndEntryCarriesTheTimeSinceItsBegin) {
  int64_t now = 0;
  SetLogTickSource([&] { return now; });
  std::vector<std::string> seen;
  // The observer gets the level and the finished text, without time or tag. It refers to the local
  // list, so it is removed before the test ends.
  int observer = AddLogObserver([&](int level, const std::string& text) {
    if (level == llEnd) seen.push_back(text);
  });
  const int64_t h10 = 10 * 3600 * 1000;
  now = h10;  // 10:00:00
  AddToLog(llBegin, "TfrrMain.FormCreate", "");
  now = h10 + 1000;
  AddToLog(llBegin, "TfrrMain.doLogin", "");
  now = h10 + 2499;
  // Pairs with the latest open Begin, at h10 + 1000: 2499 - 1000 = 1499 ms, shown as 00:00:01.
  AddToLog(llEnd, "TfrrMain.doLogin", "");  // 1.499 s rounds down
  now = h10 + (75 * 60 + 30) * 1000;        // 11:15:30
  // The outer Begin was at h10, so 4530 s have passed: 01:15:30. The inner pair has already left
  // the stack.
  AddToLog(llEnd, "TfrrMain.FormCreate", "done");
  AddToLog(llEnd, "Lonely", "");  // nothing left on the stack
  AddToLog(llBegin, "B", "");
  now += 1500;
  // An End without a source still closes B, so pairing goes by nesting and not by name. 1500 ms
  // gives 00:00:02: times are rounded to the nearest second.
  AddToLog(llEnd, "", "");
  RemoveLogObserver(observer);

  EXPECT_THAT(seen, ::testing::ElementsAre("TfrrMain.doLogin - Elapsed time: 00:00:01",
                                           "TfrrMain.FormCreate - done - Elapsed time: 01:15:30",
                                           "Lonely", "Elapsed time: 00:00:02"));
  auto e = Written();
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[3].text, "TfrrMain.FormCreate - done - Elapsed time: 01:15:30");
  // Hours are not wrapped into days and may take more than two digits.
  EXPECT_EQ(FormatElapsed(100LL * 3600 * 1000), "100:00:00");
}

TEST_F(LogTest, SecondOpenOnTheSameDayAppendsAfterAnEmptyLine) {
  AddToLog(llInfo, "First", "run");
  std::string firstRun = ReadFileBytes(CurrentLogFile());
  CloseLog();
  // With the log closed this entry is dropped; it must not turn up among the five counted below.
  AddToLog(llInfo, "Closed", "nothing written");
  ASSERT_TRUE(OpenLog(program_));
  AddToLog(llInfo, "Second", "run");

  std::string both = ReadFileBytes(CurrentLogFile());
  // The first run's bytes must still open the file, unchanged: reopening may only append.
  ASSERT_EQ(both.substr(0, firstRun.size()), firstRun);
  auto e = Entries(CurrentLogFile());
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[1].text, "First - run");
  EXPECT_EQ(e[2].tag, "") << "an empty line separates the runs";
  EXPECT_EQ(e[3].tag, "Start  ");
  EXPECT_EQ(e[4].text, "Second - run");
}

TEST(LogOpen, FolderThatCannotBeMadeLeavesLoggingOffSilently) {
  TempDir dir;
  // The program folder holds a file named "log", so the folder cannot be made there.
  WriteFileBytes(dir.path() / "log", "not a folder");
  // And a program folder below a plain file cannot exist at all.
  WriteFileBytes(dir.path() / "plain", "x");
  // After each failed OpenLog there is no current file, and plain, formatted, Begin and End
  // entries must all pass without an exception.
  for (const fs::path& program : {dir.path() / "tallomat3.exe", dir.path() / "plain" / "a.exe"}) {
    EXPECT_FALSE(OpenLog(program));
    EXPECT_TRUE(CurrentLogFile().empty());
    EXPECT_NO_THROW(AddToLog(llError, "X.y", "boom"));
    EXPECT_NO_THROW(AddToLog(llBegin, "X.y", "%d", {1}));
    EXPECT_NO_THROW(AddToLog(llEnd, "X.y", ""));
  }
  EXPECT_EQ(ReadFileBytes(dir.path() / "log"), "not a folder");
  // Still just the two files made above, so the failed attempts left nothing behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST_F(LogTest, ConcurrentWritersGiveWholeLinesInTheirOwnOrder) {
  const int threads = 4;
  const int perThread = std::getenv("VK_SANITIZED") ? 50 : 200;
  std::atomic<bool> go{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop goes on changing it while the thread runs. The threads spin
    // until go is set, so that their writes overlap as much as possible.
    pool.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < perThread; ++i)
        AddToLog(llInfo, "Thread", "%d:%d %s", {t, i, std::string(40 + i % 30, 'x')});
    });
  }
  go = true;
  for (auto& th : pool) th.join();

  auto e = Written();
  ASSERT_EQ(e.size(), static_cast<size_t>(threads * perThread));
  std::map<int, int> next;
  const std::regex text(R"(Thread - (\d+):(\d+) (x+))");
  for (const auto& entry : e) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(entry.text, m, text)) << entry.text;
    int t = std::stoi(m[1]), i = std::stoi(m[2]);
    // Threads may interleave freely, but the numbers of any one thread must rise from 0 without a
    // gap; a missing key in next starts at 0.
    EXPECT_EQ(i, next[t]++) << "thread " << t;
    // The length depends on i, 45 for i = 35, so a cut or mixed line shows up even when its
    // numbers look right.
    EXPECT_EQ(m[3].length(), 40 + i % 30);
  }
}

// Entries that the line or a peer causes: per source a number of entries and bytes a minute,
// then one count of what was left out; other sources and ordinary entries are not affected.
TEST_F(LogTest, PeerEntriesAreLimitedPerSourceAndMinute) {
  int64_t now = 0;
  SetLogTickSource([&] { return now; });
  SetPeerLogBudget({/*entriesPerMinute*/ 3, /*bytesPerMinute*/ 1000, /*bytesPerDay*/ 1 << 20});
  for (int i = 0; i < 5; ++i) AddPeerLog(llInfo, "A", "entry %d", {i});
  AddPeerLog(llInfo, "B", "%s", {std::string(990, 'b')});
  AddPeerLog(llInfo, "B", "too much for a minute");
  AddToLog(llInfo, "A", "not from the line");
  now = 59999;
  AddPeerLog(llInfo, "A", "still the same minute");
  now = 60000 + 59999;
  AddPeerLog(llInfo, "A", "next minute");
  AddPeerLog(llInfo, "B", "next minute");
  SetPeerLogBudget({});

  std::vector<std::string> texts;
  for (const Entry& e : Written()) texts.push_back(e.tag + " " + e.text);
  EXPECT_THAT(texts, ::testing::ElementsAre(
                         "Info    A - entry 0", "Info    A - entry 1", "Info    A - entry 2",
                         "Info    B - " + std::string(990, 'b'), "Info    A - not from the line",
                         "Warning A - 3 similar log entries left out in the last minute",
                         "Info    A - next minute",
                         "Warning B - 1 similar log entries left out in the last minute",
                         "Info    B - next minute"));
}

// All such entries together stop at the daily cap, which is said once.
TEST_F(LogTest, PeerEntriesStopAtTheDailyCapWithOneNotice) {
  int64_t now = 0;
  SetLogTickSource([&] { return now; });
  SetPeerLogBudget({/*entriesPerMinute*/ 1000, /*bytesPerMinute*/ 1 << 20, /*bytesPerDay*/ 100});
  for (int i = 0; i < 20; ++i) {
    AddPeerLog(llWarning, i % 2 ? "A" : "B", "%d %s", {i, std::string(20, 'x')});
    now += 61000;
  }
  AddToLog(llError, "C", "ordinary entries go on");
  SetPeerLogBudget({});

  const std::vector<Entry> e = Written();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].text, "B - 0 xxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(e[2].text, "B - 2 xxxxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(e[3].text,
            "TLog.AddPeerLog - daily limit of 100 bytes for entries caused by the serial line "
            "and network peers reached; such entries are left out until tomorrow");
  EXPECT_EQ(e[4].text, "C - ordinary entries go on");
}

}  // namespace
}  // namespace vk
