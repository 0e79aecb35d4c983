/*
 * Derives folder paths and a Polish description of the database from the start parameters and
 * optional settings; the data folder is the database file's parent even when PostgreSQL is in use.
 */
#include "app/data_places.h"

#include <string>

#include "app/app_core.h"
#include "config/configuration.h"
#include "config/paths.h"

namespace vk {

namespace {

// Copies the char8_t units byte for byte, so the result stays UTF-8 whatever the platform's narrow
// encoding is.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TDataPlaces DataPlaces(const TAppStartParams& params, const TConfiguration* configuration) {
  TDataPlaces places;
  places.dataFolder = params.databaseFile.parent_path();
  places.logFolder = LogFolder(params.programFile.parent_path());
  const TDatabaseSettings database =
      configuration ? configuration->DatabaseSettings() : TDatabaseSettings{};
  if (database.postgres) {
    places.database = "PostgreSQL, serwer " + (database.host.empty() ? "lokalny" : database.host) +
                      ":" + std::to_string(database.port) + ", baza " + database.dbname;
  } else {
    places.database = "SQLite, " + Utf8(params.databaseFile);
    places.databaseFolder = places.dataFolder;
  }
  return places;
}

}  // namespace vk
