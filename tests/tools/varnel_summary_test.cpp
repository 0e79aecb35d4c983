// varnel-summary run as a child process over a real report database: what each filter lets
// through, single-report mode, its refusals and exit codes, and that it never writes to the
// database. That its files are the window's own is shown with the window (report_form_test).
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "reports/summary_fixture.h"
#include "reports/summary_query.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "support/postgres_server.h"
#include "support/shell.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "support/tool_run.h"

namespace vk::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// Runs varnel-summary through the shell and checks the page it writes, its exit code and its error
// text. The fixture's constructor stores four reports that differ in direction, currency, user,
// desk and day; a test picks among them with command-line filters, Run adds the data folder and
// collects standard error, and Page reads back the HTML. The runs of one test share the page path,
// so a page may be read only after a run that succeeded. Exit code 1 means there is no summary to
// give, 2 that the arguments were wrong.
struct TRun {
  int exitCode = -1;
  std::string err;
};

// The stored reports are 500 PLN paid in and 200 PLN paid out on 5 March, 60 EUR paid in on 6
// March and 90 PLN paid in on 7 March. The expected row counts and balances in the tests are
// worked out from these figures, so a change here changes them too.
class VarnelSummaryTest : public ::testing::Test {
 protected:
  VarnelSummaryTest() : db_(data_.path()) {
    jan_ = db_.AddUser("Jan", "Kos");
    anna_ = db_.AddUser("Anna", "Nowak");
    // The desk applies to the reports stored after it, so the order of these calls decides which
    // report belongs to which desk.
    db_.SetWorkstation("KASA-1");
    // The first argument of BanknoteReport gives the direction: 0 is counted as paid in, 1 as paid
    // out, which lowers the balance.
    inPln_ = db_.Store(BanknoteReport(0, "PLN", {{"100", "5"}}), jan_, "2026-03-05 09:00:00");
    db_.SetWorkstation("KASA-2");
    outPln_ = db_.Store(BanknoteReport(1, "PLN", {{"50", "4"}}), anna_, "2026-03-05 10:00:00");
    db_.SetWorkstation("KASA-1");
    // This is the last second of 6 March, and the next report falls on the first second of 7
    // March. A range ending on 6 March must take this one and leave the next.
    inEur_ = db_.Store(BanknoteReport(0, "EUR", {{"20", "3"}}), jan_, "2026-03-06 23:59:59");
    db_.Store(BanknoteReport(0, "PLN", {{"10", "9"}}), jan_, "2026-03-07 00:00:00");
  }

  // args are put on the command line as they stand; the data folder comes last.
  TRun Run(const std::string& args) { return Run(args, data_.path()); }
  // Starts the tool and waits for it, with standard error sent to a file that is read afterwards.
  // The folder and file paths are quoted here, but args is not, so a caller has to quote a path it
  // puts there.
  TRun Run(const std::string& args, const fs::path& dataFolder) {
    const fs::path err = out_.path() / "err.txt";
    const std::string command =
        ShellQuoted((fs::path(VK_BIN_DIR) / ToolFile("varnel-summary")).string()) + " " + args +
        " " + ShellQuoted(dataFolder.string()) + " 2>" + ShellQuoted(err.string());
    TRun run;
    run.exitCode = RunShell(command);
    run.err = ReadFileBytes(err);
#ifdef _WIN32
    std::erase(run.err, '\r');  // standard error in text mode
#endif
    // Removed so that the next run cannot be judged by this run's messages.
    fs::remove(err);
    return run;
  }
  // Lies outside the data folder, so writing the page changes nothing beside the database.
  std::string Html() const {
    return (out_.path() / "s.html").string();
  }
  std::string Page() const {
    return ReadFileBytes(out_.path() / "s.html");
  }

  // Has to stand before db_, because members are initialised in the order of declaration and db_
  // is built from this folder's path.
  TempDir data_;
  TempDir out_;
  TSummaryDatabase db_;
  int32_t jan_ = 0, anna_ = 0;
  int32_t inPln_ = 0, outPln_ = 0, inEur_ = 0;
};

TEST_F(VarnelSummaryTest, EachFilterNarrowsTheSummaryAsTheWindowDoes) {
  // Takes in three of the four reports. The trailing blank lets a case append its options
  // directly.
  const std::string range = "--from 2026-03-05 --to 2026-03-06 ";
  struct TCase {
    std::string args;
    const char* title;
    int rows;
    // The balance of the total line, or one "balance currency" per line when the summary holds
    // more than one currency (their amounts are never added together).
    std::vector<std::string> totals;
  };
  const std::vector<std::string> mixed = {"60 EUR", "300 PLN"};  // 500 in, 200 out; 3 x 20 EUR
  // Asking for both directions must equal asking for neither, and user 0 must equal no user
  // filter. The single-report cases show that the report comes out even where the direction or the
  // dates given would exclude it.
  const std::vector<TCase> cases = {
      {range, "BILANS", 3, mixed},
      {range + "--in --out", "BILANS", 3, mixed},
      {range + "--in", "WP&#321;ATA", 2, {"60 EUR", "500 PLN"}},
      {range + "--out", "WYP&#321;ATA", 1, {"-200"}},
      {range + "--user " + std::to_string(anna_), "BILANS", 1, {"-200"}},
      {range + "--user 0", "BILANS", 3, mixed},
      {range + "--currency EUR", "BILANS", 1, {"60"}},
      {range + "--workstation KASA-2", "BILANS", 1, {"-200"}},
      {range + "--workstation KASA-1 --in", "WP&#321;ATA", 2, {"60 EUR", "500 PLN"}},
      {"--from 2026-03-07 --to 2026-03-07", "BILANS", 1, {"90"}},
      // Single mode ignores the range; the kinds still name the title.
      {"--report " + std::to_string(outPln_), "BILANS", 1, {"-200"}},
      {"--report " + std::to_string(outPln_) + " --in --from 2020-01-01",
       "WP&#321;ATA",
       1,
       {"-200"}},
  };
  // Builds the HTML expected for one total. "300 PLN" is split at the blank into the amount 300
  // and a centred PLN cell; "60" has no blank, so the whole text is the amount and the currency
  // cell must be empty.
  const auto totalLine = [](const std::string& total) {
    const size_t blank = total.find(' ');
    const std::string currency = blank == std::string::npos
                                     ? "<td></td>"
                                     : "<td class=\"center\">" + total.substr(blank + 1) + "</td>";
    return "&#321;&#260;CZNIE:</td>\r\n<td>" + total.substr(0, blank) + "</td>\r\n" + currency;
  };
  for (const TCase& c : cases) {
    const TRun run = Run(c.args + " --html " + ShellQuoted(Html()));
    // An assertion that ends the test, since going on after a failed run would check the page of
    // the case before.
    ASSERT_EQ(run.exitCode, 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.err, "") << c.args;
    const std::string page = Page();
    // The 18 bytes are the 3 of the UTF-8 byte order mark and the 15 of the doctype.
    EXPECT_EQ(page.substr(0, 18), "\xEF\xBB\xBF<!doctype html>") << c.args;
    EXPECT_THAT(page, HasSubstr("<h2>" + std::string(c.title) + "</h2>")) << c.args;
    EXPECT_THAT(page, HasSubstr("Pozycji na raporcie:</span>" + std::to_string(c.rows) + "</div>"))
        << c.args;
    size_t lines = 0;
    // Counts the total lines by the plain end of their label, as its first letters are written as
    // entities. Stepping at forward keeps find from returning the same hit for ever. The count
    // catches a surplus total, which the substring checks below would miss.
    for (size_t at = 0; (at = page.find("CZNIE:</td>", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, c.totals.size()) << c.args;
    for (const std::string& total : c.totals)
      EXPECT_THAT(page, HasSubstr(totalLine(total))) << c.args;
  }
  // The currency text stands in the heading as chosen.
  ASSERT_EQ(Run(range + "--currency EUR --html " + ShellQuoted(Html())).exitCode, 0);
  EXPECT_THAT(Page(), HasSubstr("Waluta raportu:</span>EUR</div>"));
  ASSERT_EQ(Run(range + "--html " + ShellQuoted(Html())).exitCode, 0);
  EXPECT_THAT(Page(), HasSubstr("Waluta raportu:</span>Wszystkie</div>"));
}

TEST_F(VarnelSummaryTest, WritesAPdfWhereItIsTold) {
  const fs::path pdf = out_.path() / "lista.pdf";
  const TRun run = Run("--from 2026-03-05 --to 2026-03-07 --pdf " + ShellQuoted(pdf.string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // A PDF file begins with this signature; nothing else of its content is checked here.
  EXPECT_EQ(ReadFileBytes(pdf).substr(0, 5), "%PDF-");
}

TEST_F(VarnelSummaryTest, NothingFoundOrARefusedChoiceSaysTheWindowsMessage) {
  // A well-formed but unknown number such as 999 counts as nothing found, while text or an empty
  // value in its place gets the message about the missing report id.
  const struct {
    std::string args;
    const char* message;
  } cases[] = {
      {"--from 2026-03-08 --to 2026-03-09", kMsgNothingFound},
      {"--from 2026-03-06 --to 2026-03-05", kMsgNothingFound},  // a reversed range
      {"--from 2026-03-05 --to 2026-03-06 --currency CHF", kMsgNothingFound},
      {"--report 999", kMsgNothingFound},
      {"--report abc", kMsgNoReportId},
      {"--report ''", kMsgNoReportId},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.args + " --html " + ShellQuoted(Html()));
    EXPECT_EQ(run.exitCode, 1) << c.args;
    // The comparison is exact, so the message must stand alone with a single line end; Run has
    // already dropped the carriage returns on Windows.
    EXPECT_EQ(run.err, std::string(c.message) + "\n") << c.args;
    // Meaningful because no case here succeeds, so no earlier run can have left a page.
    EXPECT_FALSE(fs::exists(Html())) << c.args;
  }
  // A folder without a database is no summary either, and gets no database.
  TempDir empty;
  // The page would go to out_, not to the empty folder, so whatever turned up in that folder would
  // be the tool's own doing.
  const TRun run = Run("--html " + ShellQuoted(Html()), empty.path());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.err, HasSubstr("Nie można otworzyć bazy danych"));
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

// A data folder whose settings name a PostgreSQL server: the summary of every desk's reports
// comes from there, and the tool writes nothing into the database.
TEST_F(VarnelSummaryTest, SettingsNamingAServerSummariseTheSharedDatabase) {
  TPostgresServer& server = TPostgresServer::Shared();
  VK_REQUIRE_POSTGRES(server);
  const TPgTarget target = server.CreateDatabase("summary_tool");
  {
    // The connection lives in this block and is gone before the tool connects to the same
    // database.
    TSqlConnection conn;
    OpenNewPostgresDatabase(conn, target);
    TSqlQuery q(conn);
    q.ExecSQL(
        "insert into users (id_group, name, surname, password) values (3, 'Jan', 'Kos', 'H')");
    TReportStore store(q);
    store.SetClock([] { return std::string("2026-03-05 09:00:00"); });
    // One report from the first desk and two from the second give a different count for each
    // filter below: 3 without a desk, 2 for KASA-2 and 0 for KASA-3.
    for (const char* desk : {"KASA-1", "KASA-2", "KASA-2"}) {
      store.SetWorkstation(desk);
      TCalculating r = BanknoteReport(0, "PLN", {{"100", "1"}});
      store.StoreReport(&r, nullptr, 1, "test");
    }
  }
  // This folder holds a settings file and no database, so the rows found can come from the server
  // alone.
  TempDir folder;
  WriteFileBytes(folder.path() / "tallomat3.ini", PostgresSettingsIni(target));
  const std::string range = "--from 2026-03-05 --to 2026-03-05 ";
  for (const auto& [args, rows] : std::vector<std::pair<std::string, int>>{
           {range, 3}, {range + "--workstation KASA-2", 2}, {range + "--workstation KASA-3", 0}}) {
    const TRun run = Run(args + " --html " + ShellQuoted(Html()), folder.path());
    // A count of 0 means a refusal is expected. The page is not read then, because the one from
    // the previous case is still there.
    if (rows == 0) {
      EXPECT_EQ(run.exitCode, 1) << args;
      EXPECT_THAT(run.err, HasSubstr(kMsgNothingFound)) << args;
      continue;
    }
    ASSERT_EQ(run.exitCode, 0) << args << ": " << run.err;
    EXPECT_THAT(Page(), HasSubstr("Pozycji na raporcie:</span>" + std::to_string(rows) + "</div>"))
        << args;
  }
  // The runs against the server must not have created a local database file beside the settings.
  EXPECT_FALSE(fs::exists(folder.path() / "data.dbs"));

  WriteFileBytes(folder.path() / "tallomat3.ini",
                 "[DATABASE]\nengine=postgresql\nhost=127.0.0.1\nport=1\nsslmode=disable\n");
  // The settings now name a port where no server is expected, and the tool must report that the
  // database cannot be opened, with the same text as for a folder without one.
  const TRun unreachable = Run(range + " --html " + ShellQuoted(Html()), folder.path());
  EXPECT_EQ(unreachable.exitCode, 1);
  EXPECT_THAT(unreachable.err, HasSubstr("Nie można otworzyć bazy danych"));
}

TEST_F(VarnelSummaryTest, WrongArgumentsAndInvalidDaysExitWithTwo) {
  // The first seven characters are the blank and the option name, so the case that cuts there
  // gives "--to --html" followed by the data folder, with no day after --to.
  const std::string html = " --html " + ShellQuoted(Html());
  const std::vector<std::string> cases = {
      "--from 2026-02-30" + html,                              // no such day
      "--to 2026-3-5" + html,                                  // not YYYY-MM-DD
      "--from 05.03.2026" + html, "--to" + html.substr(0, 7),  // the day is missing
      "--from 2026-03-05",                                     // no format
      "--pdf a.pdf" + html,                                    // two formats
      "--user jan" + html,        "--user -3" + html,         "--everything" + html,
  };
  for (const std::string& args : cases) {
    const TRun run = Run(args);
    // Code 2 together with the usage text sets these apart from a valid choice that finds nothing,
    // which ends with 1.
    EXPECT_EQ(run.exitCode, 2) << args;
    EXPECT_THAT(run.err, HasSubstr("usage: varnel-summary")) << args;
    EXPECT_FALSE(fs::exists(Html())) << args;
  }
}

TEST_F(VarnelSummaryTest, NeverWritesToTheDatabase) {
  const fs::path file = data_.path() / kDatabaseFileName;
  const std::string before = ReadFileBytes(file);
  ASSERT_EQ(Run("--from 2026-03-05 --to 2026-03-07 --html " + ShellQuoted(Html())).exitCode, 0);
  EXPECT_EQ(ReadFileBytes(file), before);
  // A database that nobody may write to is summarised all the same.
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Without write permission on the folder, SQLite cannot create a journal or another helper file
  // beside the database either.
  fs::permissions(data_.path(), fs::perms::owner_read | fs::perms::owner_exec);
  const TRun run = Run("--from 2026-03-05 --to 2026-03-07 --html " + ShellQuoted(Html()));
  // Permissions are given back before the results are checked, so the temporary folder can be
  // deleted whatever the checks say.
  fs::permissions(data_.path(), fs::perms::owner_all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The range reaches to 7 March, so all four stored reports are counted.
  EXPECT_THAT(Page(), HasSubstr("Pozycji na raporcie:</span>4</div>"));
  // SQLite uses this word when a write to a read-only database is tried, so finding it would mean
  // the tool had attempted one.
  EXPECT_THAT(run.err, Not(HasSubstr("readonly")));
}

}  // namespace
}  // namespace vk::test
