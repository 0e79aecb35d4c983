// What the runs of several cash desks against one PostgreSQL database share: the desks are
// processes of their own (varnel-test-desk: the program's spool, spooler and store), each with
// its data folder and a configuration naming the database, and the check that every report
// arrived once, whole (document, change history, serial number) and in its desk's order, with
// every desk's outbox empty.
//
// VK_DESKS_REPORTS sets the reports per desk (500 by default: 8 desks, 4,000 reports; 100
// under the sanitizers).
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/database.h"
#include "storage/sql.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/postgres_server.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace vk::test {

namespace fs = std::filesystem;

inline constexpr int kDesks = 8;

inline int ReportsPerDesk() {
  const char* v = std::getenv("VK_DESKS_REPORTS");
  const int n = v ? std::atoi(v) : 0;
  if (n > 0) return n;
  const char* sanitized = std::getenv("VK_SANITIZED");
  return sanitized && std::string(sanitized) == "1" ? 100 : 500;
}

class DesksTest : public ::testing::Test {
 protected:
  // A fresh database of that name with the program's structure, and every desk's data folder
  // with a configuration naming it.
  void Prepare(const std::string& dbname) {
    target = server().CreateDatabase(dbname);
    {
      TSqlConnection c;
      OpenNewPostgresDatabase(c, target);
      // The test server trades durability for speed (synchronous_commit off): a commit it has
      // acknowledged could vanish when it is stopped as a crash would stop it. A real server
      // keeps what it acknowledged, and so does this database (from the desks' sessions on).
      c.Exec("ALTER DATABASE " + dbname + " SET synchronous_commit = on");
    }
    SetEnvironment("XDG_CONFIG_HOME", (dir.path() / "xdg").string());
    for (int d = 1; d <= kDesks; ++d) {
      fs::create_directories(Desk(d));
      WriteFileBytes(Desk(d) / "tallomat3.ini", PostgresSettingsIni(target));
    }
  }
  static TPostgresServer& server() { return TPostgresServer::Shared(); }
  fs::path Desk(int d) const { return dir.path() / ("desk" + std::to_string(d)); }

  // Starts every desk at once.
  std::vector<TChildProcess> StartDesks(int reports) {
    std::vector<TChildProcess> desks;
    const fs::path program = fs::path(VK_BIN_DIR) / "varnel-test-desk";
    for (int d = 1; d <= kDesks; ++d) {
      desks.emplace_back(
          program,
          std::vector<std::string>{"--data", Desk(d).string(), "--desk", std::to_string(d),
                                   "--count", std::to_string(reports), "--wait-s", "240"},
          Desk(d) / "out.txt");
      EXPECT_TRUE(desks.back().Started()) << "desk " << d << ": " << desks.back().StartError();
    }
    return desks;
  }
  void WaitForDesks(std::vector<TChildProcess>& desks) {
    for (size_t i = 0; i < desks.size(); ++i) {
      EXPECT_EQ(desks[i].Wait(std::chrono::minutes(10)), 0)
          << "desk " << i + 1 << ": " << ReadFileBytes(Desk(int(i) + 1) / "out.txt");
      std::cout << ReadFileBytes(Desk(int(i) + 1) / "out.txt");
    }
  }

  int64_t Stored() {
    try {
      TSqlConnection c;
      c.OpenPostgres(target);
      TSqlQuery q(c);
      q.Open("SELECT COUNT(*) FROM reports");
      return q.AsInteger(0);
    } catch (const ESqlError&) {
      return 0;
    }
  }

  // Every report of every desk once, in the desk's order, with its document, its change line
  // and its serial number; every desk's outbox empty.
  void ExpectEveryReportOnceInOrder(int reports) {
    TSqlConnection c;
    c.OpenPostgres(target);
    TSqlQuery q(c);
    q.Open(
        "SELECT r.id, r.note, d.data, (SELECT COUNT(*) FROM report_changes rc WHERE rc.id_report "
        "= r.id), (SELECT MIN(i.chage) FROM report_changes rc JOIN report_change_items i ON "
        "i.id_report_change = rc.id WHERE rc.id_report = r.id), r.spool_key FROM reports r LEFT "
        "JOIN report_details d ON d.id_report = r.id ORDER BY r.id");
    std::map<int, std::vector<int>> order;
    std::map<std::string, int> keys;
    int rows = 0;
    for (; !q.Eof(); q.Next(), ++rows) {
      const std::string note = q.AsString(1);
      int desk = 0, index = 0;
      ASSERT_EQ(std::sscanf(note.c_str(), "desk %d report %d", &desk, &index), 2) << note;
      order[desk].push_back(index);
      ASSERT_FALSE(q.IsNull(2)) << note << " has no document";
      const nlohmann::json doc = nlohmann::json::parse(q.AsString(2));
      EXPECT_EQ(doc["note"], note);
      EXPECT_EQ(doc["id"], q.AsInteger(0));
      EXPECT_EQ(q.AsInteger(3), 1) << note;
      EXPECT_EQ(q.AsString(4), "desk " + std::to_string(desk) + " change " + std::to_string(index));
      ++keys[q.AsString(5)];
    }
    q.Close();
    EXPECT_EQ(rows, kDesks * reports);
    EXPECT_EQ(keys.size(), static_cast<size_t>(kDesks * reports));
    for (int d = 1; d <= kDesks; ++d) {
      std::vector<int> expected(static_cast<size_t>(reports));
      for (int i = 0; i < reports; ++i) expected[static_cast<size_t>(i)] = i + 1;
      EXPECT_EQ(order[d], expected) << "desk " << d;
      size_t waiting = 0;
      for (const auto& e : fs::directory_iterator(Desk(d) / "spool"))
        waiting += e.path().extension() == ".vkspool";
      EXPECT_EQ(waiting, 0u) << "desk " << d;
    }
    q.Open("SELECT COUNT(*) FROM report_details");
    EXPECT_EQ(q.AsInteger(0), kDesks * reports);
    q.Close();
    q.Open(
        "SELECT (SELECT COUNT(*) FROM report_serials) + (SELECT COUNT(*) FROM "
        "report_serials_recent)");
    EXPECT_EQ(q.AsInteger(0), kDesks * reports);  // one banknote number each
    q.Close();
  }

  TempDir dir;
  TPgTarget target;
};

}  // namespace vk::test
