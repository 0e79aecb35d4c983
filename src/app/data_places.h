// Where a desk's data lives, as the About and settings windows show it: the data folder (the
// database file and the settings), the log folder, and the database in use (the SQLite file or
// the PostgreSQL server), so that nobody has to know the folder layout to find or back them up.
#pragma once

#include <filesystem>
#include <string>

namespace vk {

class TConfiguration;
struct TAppStartParams;

struct TDataPlaces {
  std::filesystem::path dataFolder;
  std::filesystem::path logFolder;
  // "SQLite, <file>" or "PostgreSQL, serwer <host>:<port>, baza <name>".
  std::string database;
  // The folder that holds the database; empty for a server.
  std::filesystem::path databaseFolder;
};

// From what the process was started with and its settings (null: the SQLite file).
TDataPlaces DataPlaces(const TAppStartParams& params, const TConfiguration* configuration);

}  // namespace vk
