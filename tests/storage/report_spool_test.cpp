// The spool's files: kept in arrival order across restarts, only for their owner, in the
// per-user folder when the data folder cannot take them, in memory when nothing can, and a file
// that cannot be read set aside instead of holding up the rest.
#include "storage/report_spool.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <algorithm>

#include <string>
#include <vector>

#include "base/log.h"
#include "storage/database.h"
#include "storage/sql.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

TSpoolEntry Entry(const std::string& document) {
  TSpoolEntry e;
  e.document = document;
  e.rawText = "RAPORT \x01 ł\r\n";
  e.changes = {"Utworzenie raportu"};
  e.userId = 7;
  e.confirmed = true;
  return e;
}

std::vector<std::string> Documents(IReportSpool& spool) {
  std::vector<std::string> out;
  for (const TSpoolEntry& e : spool.List()) out.push_back(e.document);
  return out;
}

TEST(ReportSpool, EntriesComeBackWholeInArrivalOrderAfterARestart) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  std::string secondKey;
  {
    TFileReportSpool spool({folder});
    for (int i = 0; i < 5; ++i) {
      const TSpoolEntry kept = spool.Add(Entry("doc" + std::to_string(i)));
      EXPECT_EQ(kept.key.size(), 32u);
      if (i == 1) secondKey = kept.key;
    }
    EXPECT_EQ(spool.WritingFolder(), folder);
    TSpoolEntry changed = Entry("doc1 poprawiony");
    changed.key = secondKey;
    spool.Update(changed);  // keeps its place
  }
  TFileReportSpool again({folder});
  EXPECT_EQ(again.Count(), 5u);
  EXPECT_EQ(Documents(again),
            (std::vector<std::string>{"doc0", "doc1 poprawiony", "doc2", "doc3", "doc4"}));
  const TSpoolEntry first = again.List().front();
  EXPECT_EQ(first.rawText, "RAPORT \x01 ł\r\n");
  EXPECT_EQ(first.changes, std::vector<std::string>{"Utworzenie raportu"});
  EXPECT_EQ(first.userId, 7);
  EXPECT_TRUE(first.confirmed);
  again.MarkDone(secondKey);
  again.MarkDone("unknown");
  EXPECT_EQ(again.Count(), 4u);
  EXPECT_EQ(TFileReportSpool({folder}).Count(), 4u);
}

// The modes are POSIX's; on Windows the files take the access of the user's own folders.
#ifndef _WIN32
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(ReportSpool, FilesAndFoldersAreTheOwnersOnly) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  const mode_t old = ::umask(022);
  TFileReportSpool spool({folder});
  spool.Add(Entry("doc"));
  ::umask(old);
  EXPECT_EQ(Mode(folder), 0700u);
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_EQ(Mode(e.path()), 0600u);

  // The database file and its journal too.
  const mode_t before = ::umask(022);
  TSqlConnection conn;
  prepareConnection(conn, dir.path() / "data.dbs");
  createNewSqlite(conn);
  ::umask(before);
  EXPECT_EQ(Mode(dir.path() / "data.dbs"), 0600u);
}
#endif

TEST(ReportSpool, DataFolderThatCannotBeWrittenFallsBackToTheNextThenToMemory) {
  TempDir dir;
  // A file where the folder should be: nobody can write there, whatever the account.
  WriteFileBytes(dir.path() / "spool", "x");
  const fs::path user = dir.path() / "user";
  TFileReportSpool spool({dir.path() / "spool", user});
  EXPECT_EQ(spool.ProbeWritableFolder(), user);
  spool.Add(Entry("a"));
  EXPECT_EQ(spool.WritingFolder(), user);
  EXPECT_EQ(TFileReportSpool({dir.path() / "spool", user}).Count(), 1u);

  TFileReportSpool nowhere({dir.path() / "spool"});
  EXPECT_TRUE(nowhere.ProbeWritableFolder().empty());
  const TSpoolEntry kept = nowhere.Add(Entry("b"));  // kept for this run, never dropped
  EXPECT_TRUE(nowhere.WritingFolder().empty());
  EXPECT_EQ(Documents(nowhere), std::vector<std::string>{"b"});
  nowhere.MarkDone(kept.key);
  EXPECT_EQ(nowhere.Count(), 0u);
}

TEST(ReportSpool, UpdateTheDiskRefusesIsStillWhatTheSpoolGivesBack) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  TFileReportSpool spool({folder});
  TSpoolEntry entry = spool.Add(Entry("as received"));
  // Something the file cannot be replaced by: a folder with content at its name.
  const fs::path file = fs::directory_iterator(folder)->path();
  fs::remove(file);
  fs::create_directories(file / "x");
  entry.document = "as confirmed";
  EXPECT_THROW(spool.Update(entry), std::runtime_error);
  EXPECT_EQ(Documents(spool), std::vector<std::string>{"as confirmed"});
}

TEST(ReportSpool, UnreadableFileIsSetAsideAndTheOthersStillCome) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  {
    TFileReportSpool spool({folder});
    spool.Add(Entry("first"));
    spool.Add(Entry("second"));
  }
  fs::path firstFile;
  for (const auto& e : fs::directory_iterator(folder))
    if (firstFile.empty() || e.path() < firstFile) firstFile = e.path();
  WriteFileBytes(firstFile, "{ half a fi");
  TFileReportSpool spool({folder});
  EXPECT_EQ(Documents(spool), std::vector<std::string>{"second"});
  fs::path aside = firstFile;
  aside += ".rejected";
  EXPECT_TRUE(fs::exists(aside));
  EXPECT_EQ(TFileReportSpool({folder}).Count(), 1u);
}

// A stored entry whose file the disk would not let go (a share, a scanner holding it): it is not
// listed again in this run, and it goes as soon as it can be removed.
TEST(ReportSpool, StoredEntryWhoseFileCouldNotBeRemovedIsNotListedAgainAndGoesLater) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  TFileReportSpool spool({folder});
  const TSpoolEntry entry = spool.Add(Entry("stored"));
  const fs::path file = fs::directory_iterator(folder)->path();
  // A folder with content at the file's name cannot be removed, whatever the account.
  fs::remove(file);
  fs::create_directories(file / "x");
  spool.MarkDone(entry.key);
  EXPECT_TRUE(spool.List().empty());
  EXPECT_EQ(spool.Count(), 0u);
  fs::remove(file / "x");
  EXPECT_TRUE(spool.List().empty());
  EXPECT_TRUE(fs::is_empty(folder));  // removed, not set aside as unreadable
}

// What a start finds in the folder besides entries: a complete entry still under the temporary
// name of its write is adopted, an unfinished write and probe files are removed, and every other
// file is named in the log once and left alone - a FIFO without being opened.
TEST(ReportSpool, StartAdoptsCompleteWritesRemovesLeftoversAndNamesOddFilesOnce) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  std::string adoptedName;
  {
    TFileReportSpool spool({folder});
    spool.Add(Entry("kept"));
    adoptedName = fs::directory_iterator(folder)->path().filename().string();
  }
  // The kill came between the write and its rename.
  fs::rename(folder / adoptedName, folder / (".vk-" + adoptedName + ".4242-0.tmp"));
  const std::string order(20, '1');
  WriteFileBytes(folder / (".vk-" + order + "-cafe.vkspool.4242-1.tmp"), "{\"key\":\"caf");
  WriteFileBytes(folder / ".probe-0123", "");
  const std::vector<std::string> odd = {order + "-beef.VKSPOOL", order + "-beef.vkspool.bak",
                                        order + ".vkspool"};
  for (const std::string& name : odd) WriteFileBytes(folder / name, "{}");
#ifndef _WIN32
  const std::string fifo = std::string(20, '2') + "-f1f0.vkspool";
  ASSERT_EQ(::mkfifo((folder / fifo).c_str(), 0600), 0);
#endif

  test::TLogCapture log;
  TFileReportSpool spool({folder});
  EXPECT_EQ(Documents(spool), std::vector<std::string>{"kept"});
  EXPECT_EQ(Documents(spool), std::vector<std::string>{"kept"});
  EXPECT_TRUE(fs::exists(folder / adoptedName));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = odd;
  expected.push_back(adoptedName);
#ifndef _WIN32
  expected.push_back(fifo);
#endif
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  const std::vector<std::string> warnings = log.Warnings();
  for (std::string name : odd) {
    const auto named = std::count_if(warnings.begin(), warnings.end(), [&](const std::string& w) {
      return w.find((folder / name).string() + ":") != std::string::npos;
    });
    EXPECT_EQ(named, 1) << name;
  }
#ifndef _WIN32
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [&](const std::string& w) {
                            return w.find(fifo + ": not a regular file") != std::string::npos;
                          }),
            1);
#endif
}

// Set-aside texts are kept within bounds, the newest first: at most 200 of them, and of those no
// more than 20 MB together.
TEST(ReportSpool, SetAsideTextsAreKeptWithinTheirBoundsNewestFirst) {
  const struct {
    size_t texts, textBytes, kept;
  } cases[] = {{kMaxSetAsideEntries + 3, 10, kMaxSetAsideEntries}, {110, 200 * 1024, 102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts);
    TempDir dir;
    const fs::path folder = dir.path() / "spool";
    TFileReportSpool spool({folder});
    std::vector<std::string> keys;
    for (size_t i = 0; i < c.texts; ++i) {
      TSpoolEntry e = Entry("");
      e.rawText = std::to_string(i) + std::string(c.textBytes, 'x');
      keys.push_back(spool.Add(e).key);
      spool.MarkRejected(keys.back(), "refused");
    }
    std::vector<size_t> kept;
    for (const auto& f : fs::directory_iterator(folder)) {
      const std::string raw =
          TFileReportSpool::EntryFromText(test::ReadFileBytes(f.path())).rawText;
      kept.push_back(std::stoul(raw));
    }
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(kept.size(), c.kept);
    EXPECT_EQ(kept.front(), c.texts - c.kept);
    EXPECT_EQ(kept.back(), c.texts - 1);
  }
}

// The texts set aside are what a person decides on: listed oldest first with their reason and
// model (also by the next run, and one whose file cannot be read with why), counted, and gone for
// good once removed; the waiting entries are not among them.
TEST(ReportSpool, SetAsideTextsAreListedCountedAndRemovedOneByOne) {
  TempDir dir;
  const fs::path folder = dir.path() / "spool";
  std::vector<std::string> keys;
  {
    TFileReportSpool spool({folder});
    for (const char* reason : {"first refusal", "second refusal", ""}) {
      TSpoolEntry e = Entry("");
      e.deviceType = 8;
      keys.push_back(spool.Add(e).key);
      spool.MarkRejected(keys.back(), reason);
    }
    spool.Add(Entry("waiting"));
    EXPECT_EQ(spool.CountSetAside(), 3u);
  }
  fs::path third;
  for (const auto& f : fs::directory_iterator(folder))
    if (f.path().string().find(keys[2]) != std::string::npos) third = f.path();
  WriteFileBytes(third, "{ half");

  TFileReportSpool spool({folder});
  EXPECT_EQ(spool.CountSetAside(), 3u);
  const std::vector<TSpoolEntry> aside = spool.ListSetAside();
  ASSERT_EQ(aside.size(), 3u);
  for (size_t i = 0; i < aside.size(); ++i) EXPECT_EQ(aside[i].key, keys[i]);
  EXPECT_EQ(aside[0].refusal, "first refusal");
  EXPECT_EQ(aside[0].rawText, Entry("").rawText);
  EXPECT_EQ(aside[0].deviceType, 8);
  EXPECT_EQ(aside[1].refusal, "second refusal");
  EXPECT_EQ(aside[2].refusal.rfind("the kept file cannot be read: ", 0), 0u);
  EXPECT_TRUE(aside[2].rawText.empty());

  EXPECT_TRUE(spool.RemoveSetAside(keys[1]));
  EXPECT_FALSE(spool.RemoveSetAside(keys[1]));
  EXPECT_FALSE(spool.RemoveSetAside("no such key"));
  EXPECT_EQ(spool.CountSetAside(), 2u);
  EXPECT_EQ(TFileReportSpool({folder}).CountSetAside(), 2u);
  EXPECT_EQ(Documents(spool), std::vector<std::string>{"waiting"});
}

}  // namespace
}  // namespace vk
