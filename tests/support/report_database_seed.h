// A desk's report database with something in every table (users, reports with documents,
// change history, serial numbers, suspect list), for tests that copy or compare databases.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vk {
class TSqlConnection;
}

namespace vk::test {

// Creates data.dbs in folder with the program's structure: two users, reports reports (every
// third with a change history of two lines, each with two serial numbers, the first by the
// first user, the rest in background mode) and one suspect number.
void SeedReportDatabase(const std::filesystem::path& folder, int reports);

// Rows of table in an open database, and one column of it in rowid order, as text.
int64_t CountRows(TSqlConnection& connection, const std::string& table);
std::vector<std::string> ColumnTexts(TSqlConnection& connection, const std::string& sql);

}  // namespace vk::test
