// The report database of a test: a new file (or PostgreSQL database) of the current schema made
// as the program makes one at its first start, the user rows reports are stored under, and the
// accounts a login needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "storage/sql.h"

namespace vk::test {

// Creates file (which must not exist yet), opens the connection on it and runs the upgrade
// steps. Raises std::runtime_error when the new file cannot be opened.
void OpenNewDatabase(TSqlConnection& connection, const std::filesystem::path& file);
// The same on a PostgreSQL server: connects to target's (empty) database, makes the structure
// there and runs the upgrade steps. Raises ESqlError.
void OpenNewPostgresDatabase(TSqlConnection& connection, const TPgTarget& target);
// The [DATABASE] section of a configuration that names target.
std::string PostgresSettingsIni(const TPgTarget& target);

// One account made through the users module; the surname is "Testowy".
struct TTestAccount {
  std::string name;
  std::string password;
  int group;
};

// A new database file holding these accounts of the Windows account sid, on a connection that
// is closed again: for a program or window under test that opens the file itself.
void CreateTestDatabase(const std::filesystem::path& file, const std::string& sid = {},
                        const std::vector<TTestAccount>& accounts = {});
// The accounts added on an open database.
void AddAccounts(TSqlQuery& query, const std::string& sid,
                 const std::vector<TTestAccount>& accounts);

// A row of table users as storing needs one (its password a placeholder); returns its id.
int32_t AddUserRow(TSqlConnection& connection, int group, const std::string& name,
                   const std::string& surname);

}  // namespace vk::test
