// varnel-serials DATA_FOLDER (search PATTERN [--currency C] [--from D] [--to D] | import FILE |
// list): the serial-number index and the suspect list of the program's database, for scripts.
// Prints JSON lines (UTF-8). Exit codes: 0 done, 1 nothing found / file not readable or with bad
// lines / no database (message on standard error), 2 wrong arguments.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "storage/database.h"
#include "storage/serial_index.h"
#include "storage/sql.h"
#include "storage/suspect_list.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr const char* kUsage =
    "usage: varnel-serials DATA_FOLDER search PATTERN [--currency C] [--from YYYY-MM-DD] "
    "[--to YYYY-MM-DD]\n"
    "       varnel-serials DATA_FOLDER import FILE\n"
    "       varnel-serials DATA_FOLDER list\n"
    "  PATTERN  a serial number, or a pattern with * (any text) and ? (one character)\n"
    "  FILE     one number a line, optionally ;currency;denomination;note\n";

// Also used by Search for a pattern or date the index rejects, so bad values end with code 2 like
// bad options.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "varnel-serials: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// Finding nothing is reported here too, so a script sees code 1 and a message and gets no JSON
// line.
int Fail(const std::string& message) {
  std::cerr << "varnel-serials: " << message << "\n";
  return 1;
}

void PrintLine(const ordered_json& line) {
  std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

// The option values after the pattern; nothing when an option is unknown or lacks its value.
std::optional<vk::TSerialSearch> ParseSearch(const std::vector<std::string>& args) {
  vk::TSerialSearch search;
  // Reads the first element unchecked, so the caller must pass at least the pattern.
  search.pattern = args[0];
  // Walks in pairs of option and value. For "A* --currency PLN", i is 1 and the value is at 2; for
  // "A* --from" the value would be at 2 with a size of 2, and nothing is returned. A repeated
  // option keeps its last value.
  for (size_t i = 1; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& value = args[i + 1];
    if (args[i] == "--currency") {
      search.currency = value;
    } else if (args[i] == "--from") {
      search.dateFrom = value;
    } else if (args[i] == "--to") {
      search.dateTo = value;
    } else {
      return std::nullopt;
    }
  }
  return search;
}

// The program builds the index at its first start after an upgrade.
bool HasSerialIndex(vk::TSqlConnection& db) {
  vk::TSqlQuery query(db);
  query.Open("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'report_serials'");
  return query.AsInteger(0) > 0;
}

int Search(vk::TSqlConnection& db, const vk::TSerialSearch& search) {
  vk::TSerialSearchResult result;
  try {
    // The values were taken as typed by ParseSearch. A bad one shows here as invalid_argument and
    // is answered with the usage text, while other errors go on to main.
    result = vk::SearchSerials(db, search);
  } catch (const std::invalid_argument& e) {
    return Usage(e.what());
  }
  for (const vk::TSerialHit& h : result.hits) {
    PrintLine({{"date", h.dateTime},
               {"operator", h.operatorName},
               {"device", h.device},
               {"report", h.reportId},
               {"currency", h.currency},
               {"denomination", h.denom},
               {"serialNo", h.serialNo}});
  }
  // The note goes to standard error so that standard output stays pure JSON lines. A shortened
  // result still counts as success.
  if (result.truncated)
    std::cerr << "varnel-serials: only the first " << search.limit << " hits are shown\n";
  return result.hits.empty() ? Fail("nothing found") : 0;
}

int Import(vk::TSqlConnection& db, const fs::path& file) {
  vk::TSuspectList list(db);
  vk::TImportResult result;
  try {
    // The tool runs without a login, so the entries are stored with the value for no user.
    result = list.ImportFile(file, vk::kSuspectNoUser);
  } catch (const vk::ESqlError&) {
    // Database errors pass on to the handler in main; the others, such as an unreadable file, end
    // in the handler below. Both give code 1.
    throw;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  // Bad lines do not stop the report: they are listed with their numbers, and the summary follows
  // on standard output.
  for (const vk::TImportError& e : result.errors) {
    std::cerr << "varnel-serials: line " << e.line << ": " << e.message << "\n";
  }
  PrintLine({{"added", result.added},
             {"duplicates", result.duplicates},
             {"errors", result.errors.size()}});
  // Code 1 does not mean that nothing was imported. With three good lines and one bad one, the
  // summary can show three added while the result is still 1.
  return result.errors.empty() ? 0 : 1;
}

int List(vk::TSqlConnection& db) {
  // The list object is a temporary and is gone after this line; the loop works on the vector it
  // returned.
  const std::vector<vk::TSuspectEntry> entries = vk::TSuspectList(db).List();
  for (const vk::TSuspectEntry& e : entries) {
    PrintLine({{"serialNo", e.serialNo},
               {"currency", e.currency},
               {"denomination", e.denom},
               {"note", e.note},
               {"added", e.dateAdded},
               {"addedBy", e.addedBy}});
  }
  return entries.empty() ? Fail("the suspect list is empty") : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2) return Usage("");
  const fs::path dbFile = fs::path(args[0]) / vk::kDatabaseFileName;
  const std::string& command = args[1];
  const std::vector<std::string> rest(args.begin() + 2, args.end());

  std::optional<vk::TSerialSearch> search;
  if (command == "search") {
    if (rest.empty() || !(search = ParseSearch(rest)))
      return Usage("search needs PATTERN and known options");
  } else if (command == "import") {
    if (rest.size() != 1) return Usage("import needs one FILE");
  } else if (command == "list") {
    if (!rest.empty()) return Usage("list takes no arguments");
  } else {
    return Usage("unknown command: " + command);
  }

  std::error_code ec;
  if (!fs::is_regular_file(dbFile, ec)) return Fail("no database: " + vk::PathToUtf8(dbFile));
  try {
    vk::TSqlConnection db;
    if (search) {
      // A search only reads: it works on a copy the user may not write to, and it leaves the
      // program's file as it was.
      db.OpenReadOnly(dbFile);
      if (!HasSerialIndex(db)) return Fail("the database has no serial-number index yet");
      return Search(db, *search);
    }
    db.Open(dbFile, /*create=*/false);
    vk::ApplyDurableSettings(db);
    {
      // The tables the suspect list uses exist only once the program (or this) upgraded the file.
      vk::TSqlQuery query(db);
      vk::checkDatabaseStructure(query);
    }
    if (command == "import") return Import(db, fs::path(rest[0]));
    return List(db);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
