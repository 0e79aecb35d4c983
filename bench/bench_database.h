// The benchmarks' database of 1,000,000 stored reports, ten years of a busy cash desk: built once
// through the storage code and kept in the build folder (VK_BENCH_CACHE_DIR), so later runs start
// at once. 1,000 reports a storing day from 2016-01-01, so the newest 10,000 / 100,000 reports
// are the last 10 / 100 days.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "reports/summary_fixture.h"
#include "storage/database.h"

namespace vk::bench {

namespace fs = std::filesystem;

inline constexpr int kMillion = 1000000;
inline constexpr int kReportsADay = 1000;

// Report n: cash-in and cash-out by turns, every 50th a voucher report, every 7th in EUR.
inline TCalculating SampleReport(int n) {
  if (n % 50 == 49)
    return test::VoucherReport(n % 2, "Pluxee", std::to_string(100 + n % 900) + ".50");
  const std::string fit = std::to_string(1 + n % 40);
  TCalculating r = test::BanknoteReport(n % 2, n % 7 == 0 ? "EUR" : "PLN",
                                        {{"10", "3"},
                                         {"20", "2"},
                                         {"50", fit.c_str()},
                                         {"100", fit.c_str()},
                                         {"200", "1"},
                                         {"500", "0"}});
  r.note = "uwaga " + std::to_string(n);
  return r;
}

inline std::chrono::year_month_day SampleDay(int n) {
  using namespace std::chrono;
  return year_month_day{sys_days{year{2016} / January / 1} + days{n / kReportsADay}};
}

// "yyyy-mm-dd hh:nn:ss", half a minute apart from 08:00 on.
inline std::string SampleDate(int n) {
  const std::chrono::year_month_day day = SampleDay(n);
  const int seconds = 8 * 3600 + (n % kReportsADay) * 30;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d", int(day.year()),
                unsigned(day.month()), unsigned(day.day()), seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

// Stores reports 0..count-1 by five operators in one transaction.
inline void FillDatabase(test::TSummaryDatabase& db, int count) {
  int32_t users[5];
  const char* names[5][2] = {{"Jan", "Kos"},
                             {"Ewa", "Lis"},
                             {"Olga", "Nowak"},
                             {"Piotr", "Wróbel"},
                             {"Anna", "Żak & Syn"}};
  for (int i = 0; i < 5; ++i) users[i] = db.AddUser(names[i][0], names[i][1]);
  db.Connection().Exec("BEGIN TRANSACTION");
  for (int n = 0; n < count; ++n) {
    TCalculating r = SampleReport(n);
    db.StoreInOpenTransaction(r, users[n % 5], SampleDate(n));
  }
  db.Connection().Exec("COMMIT TRANSACTION");
}

// The data folder holding the million-report data.dbs, built on first use.
inline const fs::path& MillionDataFolder() {
  static const fs::path folder = [] {
    const fs::path done = fs::path(VK_BENCH_CACHE_DIR) / "million";
    if (fs::exists(done / kDatabaseFileName)) return done;
    const fs::path building = fs::path(VK_BENCH_CACHE_DIR) / "million.building";
    std::error_code ec;
    fs::remove_all(building, ec);
    fs::create_directories(building);
    std::fprintf(stderr, "building the database of %d reports in %s (once)...\n", kMillion,
                 done.string().c_str());
    {
      test::TSummaryDatabase db(building);
      FillDatabase(db, kMillion);
    }
    // Only a complete database gets the name later runs look for.
    fs::rename(building, done);
    return done;
  }();
  return folder;
}

}  // namespace vk::bench
