// The suspect list in a real database: entries by hand, imports of text files in both encodings
// with bad and repeated lines, all-or-nothing imports, and the check of a report's numbers.
#include "storage/suspect_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/database.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// list_ is built from conn_ before SetUp opens the database, so making the list cannot need an
// open connection. Members are destroyed in reverse order: the list goes first, then the
// connection, then the directory holding the file.
class SuspectListTest : public ::testing::Test {
 protected:
  // Entries added by user 1 read back as "Jan Kos", the two name columns joined.
  void SetUp() override {
    test::OpenNewDatabase(conn_, dir_.path() / kDatabaseFileName);
    test::AddUserRow(conn_, 1, "Jan", "Kos");
  }
  // "number|currency|denom|note|added by" of every entry.
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const TSuspectEntry& e : list_.List()) {
      // The date is checked by its length alone: a date and time such as "2026-01-01 00:00:00" has
      // 19 characters.
      EXPECT_EQ(e.dateAdded.size(), 19u) << e.serialNo;
      out.push_back(e.serialNo + "|" + e.currency + "|" + e.denom + "|" + e.note + "|" + e.addedBy);
    }
    return out;
  }

  test::TempDir dir_;
  TSqlConnection conn_;
  TSuspectList list_{conn_};
};

TEST_F(SuspectListTest, ImportSkipsBadAndRepeatedLinesAndTellsTheirLineNumbers) {
  const std::string file =
      "numer;waluta;nominal;uwagi\r\n"
      "AB1234567;PLN;100;napad; bank X\r\n"
      "\r\n"
      "AB-12;PLN;100\r\n"
      "ab1234567\r\n"
      "CD7654321,EUR,50\r\n"
      "EF0000001\tPLN\tdwieście\r\n"
      "GH0000002\n";
  const TImportResult r = list_.ImportText(file, 1);
  EXPECT_EQ(r.added, 3);
  EXPECT_EQ(r.duplicates, 1);
  ASSERT_EQ(r.errors.size(), 2u);
  EXPECT_EQ(r.errors[0].line, 4);
  EXPECT_THAT(r.errors[0].message, HasSubstr("AB-12"));
  EXPECT_EQ(r.errors[1].line, 7);
  EXPECT_THAT(r.errors[1].message, HasSubstr("nominał"));
  // The note is the rest of the line, so its own semicolon stays in it. Fields a line leaves out
  // are stored empty.
  EXPECT_THAT(Entries(), ElementsAre("AB1234567|PLN|100|napad; bank X|Jan Kos",
                                     "CD7654321|EUR|50||Jan Kos", "GH0000002||||Jan Kos"));

  // Importing again adds nothing: every number is already there.
  const TImportResult again = list_.ImportText(file, kSuspectNoUser);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.duplicates, 4);
}

TEST_F(SuspectListTest, BothEncodingsOfTheNoteAreRead) {
  const std::string note = "zażółć gęślą jaźń";
  // The mark is a literal of its own because a hex escape takes in every hex digit after it, and
  // the A of the serial number is one. Each case has its own number, so none is skipped as a
  // duplicate.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"utf-8 with mark",
       "\xEF\xBB\xBF"
       "AA1111111;PLN;10;" +
           note + "\r\n"},
      {"windows-1250", "BB2222222;PLN;10;za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1\r\n"},
      {"utf-8 without mark", "CC3333333;PLN;10;" + note + "\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(list_.ImportText(c.bytes, 1).added, 1) << c.name;
  }
  for (const TSuspectEntry& e : list_.List()) EXPECT_EQ(e.note, note) << e.serialNo;
  // A first line that is a number, not a header, is imported.
  EXPECT_EQ(list_
                .ImportText("\xEF\xBB\xBF"
                            "DD4444444\r\n",
                            1)
                .added,
            1);
}

TEST_F(SuspectListTest, AnImportThatFailsInTheDatabaseAddsNothing) {
  // RAISE(ABORT) undoes just the failing statement and leaves the transaction open. Rows inserted
  // by earlier statements would stay unless the import itself rolled back.
  conn_.Exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON suspect_serials WHEN NEW.serial_no = 'CC3333333' "
      "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
  EXPECT_THROW(list_.ImportText("AA1111111\nBB2222222\nCC3333333\nDD4444444\n", 1), ESqlError);
  EXPECT_EQ(list_.Count(), 0);
  // SQLite refuses a BEGIN inside a transaction, so one left open would break the next import.
  EXPECT_FALSE(conn_.InTransaction());
}

TEST_F(SuspectListTest, ByHandAndTheCheckOfAReport) {
  list_.Add(test::SuspectEntry(" ab1234567 ", "pln", "100", "fałszerstwo"), 1);
  list_.Add(test::SuspectEntry("CD7654321"), kSuspectNoUser);
  // The first entry was stored trimmed and in capitals, so this spelling meets it.
  EXPECT_THROW(list_.Add(test::SuspectEntry("AB1234567"), 1), std::invalid_argument)
      << "already listed";
  EXPECT_THROW(list_.Add(test::SuspectEntry("AB 12"), 1), std::invalid_argument);
  // The number is good and unlisted, so the refusal comes from the denomination "sto".
  EXPECT_THROW(list_.Add(test::SuspectEntry("AB1234500", "PLN", "sto"), 1), std::invalid_argument);
  EXPECT_THAT(Entries(), ElementsAre("AB1234567|PLN|100|fałszerstwo|Jan Kos", "CD7654321||||"));

  // The third note has a small-letter number, a trailing blank and a denomination that its entry
  // lacks, yet it matches: the number alone decides. The answer has one flag for each note in
  // report order, repeats included.
  const std::vector<TCalculatingSerialNo> report = {{"AB1234567", "100", "PLN"},
                                                    {"XX0000000", "10", "PLN"},
                                                    {"cd7654321 ", "200", "PLN"},
                                                    {"AB1234567", "100", "PLN"}};
  EXPECT_EQ(list_.Match(report), (std::vector<bool>{true, false, true, true}));
  EXPECT_TRUE(list_.Match({}).empty());

  EXPECT_TRUE(list_.Remove("cd7654321"));
  EXPECT_FALSE(list_.Remove("CD7654321"));
  // Remove must also update what Match reads, or the third note would still be flagged.
  EXPECT_EQ(list_.Match(report), (std::vector<bool>{true, false, false, true}));
}

// Once loaded, the check reads memory only: a database held by another program neither delays
// nor stops it. What another program adds is seen after the next load (an import does one).
TEST_F(SuspectListTest, TheCheckNeedsNoDatabaseOnceLoaded) {
  list_.Add(test::SuspectEntry("AB1234567"), 1);
  TSqlConnection other;
  other.Open(dir_.path() / kDatabaseFileName);
  // Numbers as older databases or other programs may hold them: the longest that packs, the
  // shortest, and ones that do not pack at all.
  for (const char* serial :
       {"ZZZZZZZZZZZZZZZZZZZZZZZZ", "A0B1", "AB-12", "X1234567890123456789012345"})
    other.Exec(std::string("INSERT INTO suspect_serials (serial_no, dt_add) VALUES ('") + serial +
               "', '2026-01-01 00:00:00')");
  const std::vector<TCalculatingSerialNo> report = {{"AB1234567", "100", "PLN"},
                                                    {"ZZZZZZZZZZZZZZZZZZZZZZZZ", "10", "PLN"},
                                                    {"A0B1", "10", "PLN"},
                                                    {"AB-12", "10", "PLN"},
                                                    {"X1234567890123456789012345", "10", "PLN"},
                                                    {"ZZZZZZZZZZZZZZZZZZZZZZZ", "10", "PLN"},
                                                    {"A0B10", "10", "PLN"}};
  // The rows inserted through the other connection are not loaded yet, so only the number added
  // through list_ is found.
  EXPECT_EQ(list_.Match(report),
            (std::vector<bool>{true, false, false, false, false, false, false}));

  // This has to come before the exclusive transaction, because the import writes to the same
  // database.
  list_.ImportText("CD7654321\n", 1);
  other.Exec("BEGIN EXCLUSIVE");
  // The last two notes differ from listed numbers by one character, a Z fewer and a 0 more, and
  // must not match.
  EXPECT_EQ(list_.Match(report), (std::vector<bool>{true, true, true, true, true, false, false}));
  EXPECT_EQ(list_.Match({{"cd7654321", "50", "EUR"}}), std::vector<bool>{true});
  other.Exec("ROLLBACK");
}

TEST_F(SuspectListTest, UnreadableFileIsAnError) {
  EXPECT_THROW(list_.ImportFile(dir_.path() / "missing.csv", 1), std::runtime_error);
  test::WriteFileBytes(dir_.path() / "list.txt", "AB1234567\n");
  EXPECT_EQ(list_.ImportFile(dir_.path() / "list.txt", 1).added, 1);
}

}  // namespace
}  // namespace vk
