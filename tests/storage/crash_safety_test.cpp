// A writer killed at arbitrary moments must leave a sound file: every report whose COMMIT
// returned is there whole, and no report is there in part.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/report_builders.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string NoteFor(int32_t seq) {
  return "raport " + std::to_string(seq);
}

TCalculating ReportFor(int32_t seq) {
  TCalculating r;
  r.data.mode = "Nominal";
  r.data.currency = "PLN";
  for (int i = 0; i < 8; ++i) {
    r.data.items.push_back(
        test::DenomItem(std::to_string(10 << (i % 5)), std::to_string(seq % 100 + i)));
  }
  for (int i = 0; i < 20; ++i)
    r.serialNo.push_back({"SN" + std::to_string(seq * 100 + i), "100", "PLN"});
  r.note = NoteFor(seq);
  return r;
}

const std::vector<std::string> kChanges = {"Utworzenie raportu", "Zmiana 1", "Zmiana 2"};

// The child: stores reports until it is killed, reporting each id once its COMMIT returned.
[[noreturn]] void RunWriter(const fs::path& file, int out, int32_t firstSeq) {
  try {
    TSqlConnection conn;
    prepareConnection(conn, file);
    if (!openDatabase(conn)) _exit(2);
    TSqlQuery query(conn);
    TReportStore store(query);
    for (int32_t seq = firstSeq;; ++seq) {
      TCalculating r = ReportFor(seq);
      store.StoreReport(&r, &kChanges, 1, "writer");
      const int32_t msg[2] = {r.id, seq};
      if (write(out, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) _exit(3);
    }
  } catch (...) {
    _exit(4);
  }
}

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

void TakePairs(std::string& buffer, Pairs& pairs) {
  size_t used = 0;
  while (buffer.size() - used >= 2 * sizeof(int32_t)) {
    int32_t msg[2];
    std::memcpy(msg, buffer.data() + used, sizeof msg);
    pairs.emplace_back(msg[0], msg[1]);
    used += sizeof msg;
  }
  buffer.erase(0, used);
}

// Reads whole (id, seq) pairs until the deadline, end of file, or (stopAfter > 0) until that
// many pairs have arrived.
void ReadPairs(int fd, Clock::time_point deadline, std::string& buffer, Pairs& pairs, bool untilEof,
               size_t stopAfter = 0) {
  while (stopAfter == 0 || pairs.size() < stopAfter) {
    int timeoutMs = -1;
    if (!untilEof) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      timeoutMs = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char chunk[512];
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    buffer.append(chunk, static_cast<size_t>(got));
    TakePairs(buffer, pairs);
  }
}

void ExpectStored(TSqlQuery& q, int32_t id, int32_t seq) {
  auto stored = TDBAdapter::ReportAsObject(q, id);
  ASSERT_NE(stored, nullptr);
  TCalculating expected = ReportFor(seq);
  expected.id = id;
  expected.data.mode = "Nominał";
  ASSERT_EQ(*stored, expected) << "report " << id;
}

int64_t Scalar(TSqlConnection& conn, const std::string& sql) {
  TSqlQuery q(conn);
  q.Open(sql);
  return q.AsInteger(0);
}

TEST(CrashSafetyTest, KilledWriterLeavesOnlyWholeReports) {
  test::TempDir dir;
  const fs::path file = dir.path() / kDatabaseFileName;
  {
    TSqlConnection conn;
    test::OpenNewDatabase(conn, file);
    test::AddUserRow(conn, 1, "Jan", "Kos");
  }

  const bool sanitized =
      std::getenv("VK_SANITIZED") && std::string(std::getenv("VK_SANITIZED")) == "1";
  const int kills = sanitized ? 15 : 50;
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> delayUs(0, sanitized ? 60000 : 25000);
  std::map<int32_t, int32_t> committed;  // id -> sequence number of its content
  int32_t nextSeq = 1;
  int killsWithCommits = 0;
  int killsInsideTransaction = 0;

  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunWriter(file, fds[1], nextSeq);
    }
    close(fds[1]);

    std::string buffer;
    Pairs pairs;
    // Half the rounds let the writer get going first, so kills land among running stores too.
    if (round % 2 == 1) {
      ReadPairs(fds[0], Clock::now() + std::chrono::seconds(10), buffer, pairs, false, 1);
    }
    ReadPairs(fds[0], Clock::now() + std::chrono::microseconds(delayUs(rng)), buffer, pairs, false);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ReadPairs(fds[0], Clock::now(), buffer, pairs, true);
    close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended by itself, status " << status;
    if (!pairs.empty()) ++killsWithCommits;
    // A journal left behind means the kill landed inside a write transaction.
    std::error_code ec;
    const auto journal = fs::file_size(fs::path(file.string() + "-journal"), ec);
    if (!ec && journal > 0) ++killsInsideTransaction;
    for (const auto& [id, seq] : pairs) {
      committed[id] = seq;
      nextSeq = std::max(nextSeq, seq + 1);
    }
    // Content numbers of stores that committed without reaching the pipe are not reused.
    nextSeq += 1000;

    TSqlConnection conn;
    conn.Open(file);
    TSqlQuery q(conn);
    q.Open("PRAGMA integrity_check");
    ASSERT_EQ(q.AsString(0), "ok");
    q.Close();
    EXPECT_EQ(Scalar(conn,
                     "SELECT COUNT(*) FROM reports r WHERE (SELECT COUNT(*) FROM "
                     "report_details d WHERE d.id_report = r.id) <> 1"),
              0);
    EXPECT_EQ(Scalar(conn,
                     "SELECT COUNT(*) FROM reports r WHERE (SELECT COUNT(*) FROM "
                     "report_changes c WHERE c.id_report = r.id) <> 1"),
              0);
    EXPECT_EQ(Scalar(conn,
                     "SELECT COUNT(*) FROM report_changes c WHERE (SELECT COUNT(*) FROM "
                     "report_change_items i WHERE i.id_report_change = c.id) <> 3"),
              0);
    EXPECT_EQ(Scalar(conn,
                     "SELECT COUNT(*) FROM report_details d WHERE NOT EXISTS (SELECT 1 "
                     "FROM reports r WHERE r.id = d.id_report)"),
              0);
    // This round's reports in full; all of them once more at the end.
    for (const auto& [id, seq] : pairs) ExpectStored(q, id, seq);
    EXPECT_GE(Scalar(conn, "SELECT COUNT(*) FROM reports"), static_cast<int64_t>(committed.size()));
  }
  {
    TSqlConnection conn;
    conn.Open(file);
    TSqlQuery q(conn);
    for (const auto& [id, seq] : committed) ExpectStored(q, id, seq);
  }
  EXPECT_GT(killsWithCommits, kills / 3) << "too few rounds got as far as storing reports";
  EXPECT_GT(killsInsideTransaction, 0) << "no kill interrupted a store";
  RecordProperty("committed_reports", static_cast<int>(committed.size()));
  RecordProperty("kills_inside_transaction", killsInsideTransaction);
  std::printf("%d kills, %d inside a transaction, %zu committed reports checked\n", kills,
              killsInsideTransaction, committed.size());
}

}  // namespace
}  // namespace vk
