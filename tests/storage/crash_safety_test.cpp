// A writer killed at arbitrary moments must leave a sound file: every report whose COMMIT
// returned is there whole, and no report is there in part.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/calculating.h"
#include "storage/database.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/child_process.h"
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

// The child: stores reports until it is killed, adding each (id, content number) to the file
// of pairs once its COMMIT returned. Its orders: the first content number, the database and the
// file of pairs, one a line.
TEST(CrashSafetyTest, DISABLED_Writer) {
  std::istringstream orders(test::ChildOrders());
  std::string first, file, out;
  if (!std::getline(orders, first) || !std::getline(orders, file) || !std::getline(orders, out))
    GTEST_SKIP() << "the writer runs as the child of KilledWriterLeavesOnlyWholeReports";
  try {
    TSqlConnection conn;
    prepareConnection(conn, fs::path(file));
    if (!openDatabase(conn)) std::_Exit(2);
    TSqlQuery query(conn);
    TReportStore store(query);
    std::FILE* pairs = std::fopen(out.c_str(), "ab");
    if (!pairs) std::_Exit(3);
    // Each pair reaches the file at once, so that a kill cannot take one whose COMMIT returned.
    std::setvbuf(pairs, nullptr, _IONBF, 0);
    for (int32_t seq = std::atoi(first.c_str());; ++seq) {
      TCalculating r = ReportFor(seq);
      store.StoreReport(&r, &kChanges, 1, "writer");
      const int32_t msg[2] = {r.id, seq};
      if (std::fwrite(msg, sizeof msg, 1, pairs) != 1) std::_Exit(3);
    }
  } catch (...) {
    std::_Exit(4);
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

// The writer's file of pairs as far as it has been read.
struct TPairsFile {
  fs::path path;
  std::streamoff offset = 0;
  std::string buffer;  // a pair not yet whole
};

// Reads the whole (id, seq) pairs the writer has added, until the deadline (at least once) or
// (stopAfter > 0) until that many pairs have arrived.
void ReadPairs(TPairsFile& file, Clock::time_point deadline, Pairs& pairs, size_t stopAfter = 0) {
  for (;;) {
    std::ifstream in(file.path, std::ios::binary);
    if (in && in.seekg(file.offset)) {
      const std::string added{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      file.offset += static_cast<std::streamoff>(added.size());
      file.buffer += added;
      TakePairs(file.buffer, pairs);
    }
    if ((stopAfter > 0 && pairs.size() >= stopAfter) || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
#ifdef _WIN32
  // A new process takes long to start under Windows (and longer under wine).
  const int kills = 20;
#else
  const int kills = sanitized ? 15 : 50;
#endif
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> delayUs(0, sanitized ? 60000 : 25000);
  std::map<int32_t, int32_t> committed;  // id -> sequence number of its content
  int32_t nextSeq = 1;
  int killsWithCommits = 0;
  int killsInsideTransaction = 0;

  for (int round = 0; round < kills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TPairsFile written;
    written.path = dir.path() / ("pairs" + std::to_string(round));
    test::TChildProcess writer(
        "CrashSafetyTest.DISABLED_Writer",
        std::to_string(nextSeq) + "\n" + file.string() + "\n" + written.path.string() + "\n",
        dir.path() / "writer.txt");
    ASSERT_TRUE(writer.Started());

    Pairs pairs;
    // Half the rounds let the writer get going first, so kills land among running stores too.
    if (round % 2 == 1) ReadPairs(written, Clock::now() + std::chrono::seconds(20), pairs, 1);
    ReadPairs(written, Clock::now() + std::chrono::microseconds(delayUs(rng)), pairs);
    writer.Kill();
    ReadPairs(written, Clock::now(), pairs);
    ASSERT_TRUE(writer.Killed()) << "writer ended by itself: "
                                 << test::ReadFileBytes(dir.path() / "writer.txt");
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
