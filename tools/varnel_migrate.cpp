// varnel-migrate: copies a desk's data.dbs (users, groups, reports, documents, change history,
// serial-number index, suspect list) into the database its configuration names (the shared
// server of several desks), in one transaction.
// Exit codes: 0 copied, 1 refused or failed (the reason on standard error, nothing copied),
// 2 wrong arguments.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/paths.h"
#include "storage/database.h"
#include "storage/migration.h"
#include "storage/sql.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: varnel-migrate [--append] [--config INI] DATA_FOLDER\n"
    "  DATA_FOLDER   the folder holding the data.dbs to copy (it is only read)\n"
    "  --config INI  the configuration naming the target database (the program's own,\n"
    "                tallomat3.ini in DATA_FOLDER, when not given)\n"
    "  --append      copy next to the reports the target holds already: the copied rows\n"
    "                get new ids, printed as \"raport OLD -> NEW\"\n"
    "  --skip-unreadable  with --append, copy a document that cannot be read as it stands\n"
    "                (without its new id) instead of stopping; each is printed as\n"
    "                \"nieczytelny dokument raportu OLD\"\n";

// Returns the exit code so that `main` can return the call directly. The text goes to standard
// error, which keeps standard output for the results of a copy.
int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "varnel-migrate: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

int Fail(const std::string& reason) {
  std::cerr << "varnel-migrate: " << reason << "\n";
  return 1;
}

// An empty path means "not given"; `ParseArguments` relies on that to spot a missing or second
// folder and to fill in the default configuration.
struct TArguments {
  bool append = false;
  bool skipUnreadable = false;
  fs::path config;
  fs::path dataFolder;
};

// On false, `problem` holds the reason and `out` may be partly filled, so it must not be used.
bool ParseArguments(const std::vector<std::string>& args, TArguments& out, std::string& problem) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--append") {
      out.append = true;
    } else if (a == "--skip-unreadable") {
      out.skipUnreadable = true;
    } else if (a == "--config") {
      // Steps on to the value, whatever it looks like: in "--config --append" the second word is
      // taken as the file name. When nothing follows, the index reaches the size and the call is
      // refused before `args[i]` is read.
      if (++i == args.size()) return problem = "--config needs a file", false;
      out.config = args[i];
    } else if (a.starts_with("--")) {
      // Must come after the known options. A folder whose name begins with two dashes can still be
      // given as "./--name".
      return problem = "unknown option: " + a, false;
    } else if (out.dataFolder.empty()) {
      out.dataFolder = a;
    } else {
      return problem = "one DATA_FOLDER only", false;
    }
  }
  if (out.dataFolder.empty()) return problem = "DATA_FOLDER is missing", false;
  // Done after the loop because the folder may stand after the options; only now is it certain.
  if (out.config.empty()) out.config = out.dataFolder / "tallomat3.ini";
  return true;
}

// Opens the database the configuration names, with the program's structure created or upgraded
// on it as the program's own start does. The same file as source is refused.
void OpenTarget(const fs::path& config, const fs::path& sourceFile, vk::TSqlConnection& target) {
  const vk::TConfiguration configuration(config);
  const vk::TDatabaseSettings settings = configuration.DatabaseSettings();
  if (!settings.engineError.empty())
    throw std::runtime_error("unknown database engine \"" + settings.engineError + "\" in " +
                             vk::PathToUtf8(config));
  if (settings.postgres) {
    target.OpenPostgres(vk::PgTargetOf(settings));
    vk::CreatePostgresStructure(target);
  } else {
    // A file database is looked for beside the configuration. With the default configuration,
    // which lies in DATA_FOLDER, that is the source itself, so the default only works when it
    // names a PostgreSQL server.
    const fs::path file = config.parent_path() / vk::kDatabaseFileName;
    std::error_code ec;
    // `equivalent` compares the files and not their paths, so a link or another spelling of the
    // source is caught too. The existence test comes first because a target still to be created
    // cannot be compared.
    if (fs::exists(file, ec) && fs::equivalent(file, sourceFile, ec))
      throw std::runtime_error("the configuration " + vk::PathToUtf8(config) +
                               " names the source database itself as the target");
    vk::prepareConnection(target, file);
    // The structure is created only when the file is absent; this has to be asked before
    // `openDatabase`, while absence still means a new target.
    if (!fs::exists(file, ec)) vk::createNewSqlite(target);
    if (!vk::openDatabase(target) || !target.IsOpen())
      throw std::runtime_error("the target database " + vk::PathToUtf8(file) + " cannot be opened");
  }
  vk::TSqlQuery query(target);
  vk::checkDatabaseStructure(query);
}

}  // namespace

int main(int argc, char** argv) {
  TArguments args;
  std::string problem;
  if (!ParseArguments(std::vector<std::string>(argv + 1, argv + argc), args, problem))
    return Usage(problem);
  const fs::path sourceFile = args.dataFolder / vk::kDatabaseFileName;
  std::error_code ec;
  // The overloads with `ec` report trouble as "not a regular file" instead of throwing, which
  // matters here because the `try` block has not begun yet.
  if (!fs::is_regular_file(sourceFile, ec))
    return Fail("no database: " + vk::PathToUtf8(sourceFile));
  if (!fs::is_regular_file(args.config, ec))
    return Fail("no configuration: " + vk::PathToUtf8(args.config));
  try {
    vk::TSqlConnection source;
    source.OpenReadOnly(sourceFile);
    vk::TSqlConnection target;
    OpenTarget(args.config, sourceFile, target);

    // The time covers the copy alone, not the opening or upgrading of the target, and a steady
    // clock is not affected by changes of the system time.
    const auto started = std::chrono::steady_clock::now();
    vk::TMigrationOptions options;
    options.append = args.append;
    options.skipUnreadable = args.skipUnreadable;
    // The carriage return rewrites one line for each table, and the line is ended only when `done`
    // reaches `total`. It goes to standard error, so the list of old and new ids can be redirected
    // by itself.
    options.progress = [](const std::string& table, int64_t done, int64_t total) {
      std::cerr << "\r" << table << ": " << done << " / " << total << (done == total ? "\n" : "")
                << std::flush;
    };
    const vk::TMigrationResult result = vk::MigrateDatabase(source, target, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    for (const auto& [old, now] : result.userIds)
      std::cout << "użytkownik " << old << " -> " << now << "\n";
    for (const auto& [old, now] : result.reportIds)
      std::cout << "raport " << old << " -> " << now << "\n";
    for (const int64_t old : result.unreadableReports)
      std::cout << "nieczytelny dokument raportu " << old << "\n";
    for (const auto& [table, rows] : result.copied) {
      std::cout << table << ": " << rows;
      // The remark appears only for tables with an entry in `skipped`: 5 rows with 2 skipped print
      // as "5 (2 already there)".
      if (const auto s = result.skipped.find(table); s != result.skipped.end())
        std::cout << " (" << s->second << " already there)";
      std::cout << "\n";
    }
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", seconds);
    std::cout << "copied in " << took << " s\n";
    return 0;
  } catch (const vk::EUnreadableDocument& e) {
    // This refusal and the next have handlers of their own so that the message can name the option
    // that gets past them.
    return Fail(std::string(e.what()) +
                "; nothing was copied (--skip-unreadable copies such documents as they stand)");
  } catch (const vk::EMigrationRefused& e) {
    return Fail(std::string(e.what()) +
                "; nothing was copied (--append copies next to them, with new ids)");
  } catch (const std::exception& e) {
    // Takes the remaining failures, among them the errors thrown by `OpenTarget`, and turns them
    // into exit code 1.
    return Fail(std::string(e.what()) + "; nothing was copied");
  }
}
