// One cash desk for the runs of several desks against one database: stores COUNT reports
// through the program's own spool and spooler, as fast as they come, into the database its
// configuration names, and waits until its outbox is empty. Each report's note says which desk
// and which report it is ("desk D report I"), each carries one change line, so that the run can
// check every report arrived once, whole and in its desk's order.
// Exit codes: 0 every report stored, 1 the outbox did not empty in time, 2 wrong arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "app/report_spooler.h"
#include "base/log.h"
#include "config/configuration.h"
#include "model/calculating.h"
#include "storage/database.h"
#include "storage/db_time.h"
#include "storage/report_spool.h"
#include "storage/report_store.h"
#include "storage/sql.h"
#include "support/executor_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Usage() {
  std::cerr << "usage: varnel-test-desk --data FOLDER --desk D --count N [--wait-s S]\n"
               "  FOLDER holds the desk's configuration and gets its spool\n";
  return 2;
}

std::string Document(int desk, int index) {
  vk::TCalculating r;
  r.direction = index % 2;
  r.note = "desk " + std::to_string(desk) + " report " + std::to_string(index);
  r.data.mode = "Nominał";
  r.data.currency = "PLN";
  r.data.items = {{{std::to_string(index % 9 + 1), "0", "100"}, "100"}};
  r.header.machineId = "desk-" + std::to_string(desk);
  r.serialNo = {{"D" + std::to_string(desk) + "N" + std::to_string(index), "100", "PLN"}};
  return vk::ReportToJson(r);
}

// The database the desk's configuration names, opened as the program opens it.
void OpenDeskDatabase(vk::TSqlConnection& connection, const fs::path& data) {
  const vk::TDatabaseSettings settings =
      vk::TConfiguration(data / "tallomat3.ini").DatabaseSettings();
  if (settings.postgres) {
    connection.OpenPostgres(vk::PgTargetOf(settings));
    vk::CreatePostgresStructure(connection);
  } else {
    vk::prepareConnection(connection, data / vk::kDatabaseFileName);
    if (!vk::openDatabase(connection)) throw std::runtime_error("the database cannot be opened");
  }
  vk::TSqlQuery query(connection);
  vk::checkDatabaseStructure(query);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path data;
  int desk = 0, count = 0, waitSeconds = 120;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--data")
      data = argv[i + 1];
    else if (a == "--desk")
      desk = std::atoi(argv[i + 1]);
    else if (a == "--count")
      count = std::atoi(argv[i + 1]);
    else if (a == "--wait-s")
      waitSeconds = std::atoi(argv[i + 1]);
    else
      return Usage();
  }
  if (data.empty() || desk <= 0 || count <= 0 || argc % 2 == 0) return Usage();

  vk::test::ExecutorThread ui;
  vk::SetUiDispatcher(&ui);
  vk::TSqlConnection connection;
  std::unique_ptr<vk::TSqlQuery> query;
  std::unique_ptr<vk::TReportStore> store;
  std::unique_ptr<vk::TReportSpooler> spooler;
  int exitCode = 0;
  const auto started = std::chrono::steady_clock::now();
  ui.RunAndWait([&] {
    OpenDeskDatabase(connection, data);
    query = std::make_unique<vk::TSqlQuery>(connection);
    store = std::make_unique<vk::TReportStore>(*query);
    vk::TSpoolerOptions options;
    // Quick retries: the run measures how soon the outbox goes once the server is back.
    options.firstPause = 200ms;
    options.maxPause = 1000ms;
    spooler = std::make_unique<vk::TReportSpooler>(
        std::make_unique<vk::TFileReportSpool>(std::vector<fs::path>{data / "spool"}), *store,
        connection, options);
  });
  size_t keptLocally = 0;
  for (int i = 1; i <= count; ++i) {
    ui.RunAndWait([&] {
      vk::TSpoolEntry entry;
      entry.received = vk::DbDateTimeNow();
      entry.document = Document(desk, i);
      entry.changes = {"desk " + std::to_string(desk) + " change " + std::to_string(i)};
      entry.confirmed = true;
      const std::string key = spooler->Keep(std::move(entry)).key;
      if (!spooler->StoreNow(key).empty() && spooler->WaitsForConnection()) ++keptLocally;
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
  size_t waiting = 1;
  while (std::chrono::steady_clock::now() < deadline) {
    ui.RunAndWait([&] { waiting = spooler->Spool().Count(); });
    if (waiting == 0) break;
    std::this_thread::sleep_for(50ms);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (waiting != 0) {
    std::cerr << "varnel-test-desk " << desk << ": " << waiting << " reports still waiting\n";
    exitCode = 1;
  }
  char took[32];
  std::snprintf(took, sizeof took, "%.2f", seconds);
  std::cout << "desk " << desk << ": " << count << " reports, " << keptLocally << " kept locally, "
            << took << " s\n";
  ui.RunAndWait([&] {
    spooler.reset();
    store.reset();
    query.reset();
    connection.Close();
  });
  vk::SetUiDispatcher(nullptr);
  return exitCode;
}
