/*
 * Sets up databases for tests, on SQLite or PostgreSQL, by running the program's own creation and
 * structure check. CreateTestDatabase builds on OpenNewDatabase and AddAccounts, and its
 * connection lasts only for the call, leaving the file for the code under test. Failures to open
 * or to add an account are raised as exceptions, so a test stops at its setup.
 */
#include "support/test_database.h"

#include <stdexcept>

#include "storage/database.h"
#include "users/dm_users.h"

namespace vk::test {

void OpenNewDatabase(TSqlConnection& connection, const std::filesystem::path& file) {
  prepareConnection(connection, file);
  createNewSqlite(connection);
  if (!openDatabase(connection)) {
    throw std::runtime_error("the new database cannot be opened: " + file.string());
  }
  TSqlQuery query(connection);
  checkDatabaseStructure(query);
}

void OpenNewPostgresDatabase(TSqlConnection& connection, const TPgTarget& target) {
  connection.OpenPostgres(target);
  CreatePostgresStructure(connection);
  TSqlQuery query(connection);
  checkDatabaseStructure(query);
}

std::string PostgresSettingsIni(const TPgTarget& target) {
  std::string ini = "[DATABASE]\nengine=postgresql\nhost=" + target.host +
                    "\nport=" + std::to_string(target.port) + "\ndbname=" + target.dbname +
                    "\nuser=" + target.user + "\n";
  // Optional keys are left out when empty, rather than written with an empty value.
  if (!target.password.empty()) ini += "password=" + target.password + "\n";
  if (!target.sslmode.empty()) ini += "sslmode=" + target.sslmode + "\n";
  return ini;
}

void CreateTestDatabase(const std::filesystem::path& file, const std::string& sid,
                        const std::vector<TTestAccount>& accounts) {
  TSqlConnection connection;
  OpenNewDatabase(connection, file);
  TSqlQuery query(connection);
  AddAccounts(query, sid, accounts);
}

void AddAccounts(TSqlQuery& query, const std::string& sid,
                 const std::vector<TTestAccount>& accounts) {
  if (accounts.empty()) return;
  // The lambda keeps its own copy of sid.
  TdmUsers users(query, [sid] { return sid; });
  for (const TTestAccount& a : accounts) {
    // The accounts added before a refused one are not undone here.
    if (!users.AddNewUser(a.name, "Testowy", a.password, "", a.group)) {
      throw std::runtime_error("the account cannot be added: " + a.name);
    }
  }
}

// Inserts the row directly, without AddNewUser, and with a fixed text in the password column.
int32_t AddUserRow(TSqlConnection& connection, int group, const std::string& name,
                   const std::string& surname) {
  TSqlQuery query(connection);
  query.ExecSQL("INSERT INTO users (id_group, name, surname, password) VALUES (?, ?, ?, 'H')",
                {int64_t{group}, name, surname});
  // The id belongs to the connection's latest insert, so it is read before anything else is
  // inserted.
  return static_cast<int32_t>(connection.LastInsertRowId());
}

}  // namespace vk::test
