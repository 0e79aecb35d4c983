// varnel-summary: the summary of the "Raporty" window without a window, for a scheduled job of
// the head cashier and for measuring. Same filters, defaults, texts and files as the window;
// the database (data.dbs in DATA_FOLDER, or the PostgreSQL server its tallomat3.ini names) is
// opened for reading only.
// Exit codes: 0 file written, 1 nothing found, a choice refused or the summary failed (the
// window's message on standard error), 2 wrong arguments.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "config/configuration.h"
#include "model/amount.h"
#include "reports/summary_report.h"
#include "reports/ui/summary_pdf.h"
#include "storage/database.h"
#include "storage/sql.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: varnel-summary [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--in] [--out] [--user ID]\n"
    "                      [--currency CODE] [--workstation NAME] [--report ID]\n"
    "                      (--html FILE | --pdf FILE)\n"
    "                      DATA_FOLDER\n"
    "  --from, --to   the range of storing days (both today when not given)\n"
    "  --in, --out    cash-in, cash-out (both when neither is given)\n"
    "  --user ID      the reports of one operator (0 or not given: every operator)\n"
    "  --currency     the reports in one currency (not given: every currency)\n"
    "  --workstation  the reports stored on one computer (not given: every computer)\n"
    "  --report ID    only the report with that id (the range options are then ignored)\n"
    "  --html, --pdf  the format and the file to write\n"
    "  DATA_FOLDER    the folder holding data.dbs (or tallomat3.ini naming a PostgreSQL server)\n";

int Usage(const std::string& problem) {
  if (!problem.empty()) std::cerr << "varnel-summary: " << problem << "\n";
  std::cerr << kUsage;
  return 2;
}

// The window's boxes end their first line with CR LF; a terminal wants LF.
void Report(std::string text) {
  for (size_t pos; (pos = text.find("\r\n")) != std::string::npos;) text.erase(pos, 1);
  std::cerr << text << "\n";
}

std::optional<std::chrono::year_month_day> ParseDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const size_t starts[3] = {0, 5, 8};
  const size_t widths[3] = {4, 2, 2};
  for (int p = 0; p < 3; ++p)
    for (size_t i = 0; i < widths[p]; ++i) {
      const char c = text[starts[p] + i];
      if (c < '0' || c > '9') return std::nullopt;
      parts[p] = parts[p] * 10 + (c - '0');
    }
  const std::chrono::year_month_day day{std::chrono::year{parts[0]},
                                        std::chrono::month{static_cast<unsigned>(parts[1])},
                                        std::chrono::day{static_cast<unsigned>(parts[2])}};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::chrono::year_month_day Today() {
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(vk::LocalNow())};
}

struct TArguments {
  vk::TSummaryChoices choices;
  fs::path file;
  fs::path dataFolder;
};

// Reads the command line into args; the text of the problem when it is wrong.
std::optional<std::string> ParseArguments(int argc, char** argv, TArguments& args) {
  vk::TSummaryChoices& c = args.choices;
  c.dateFrom = c.dateTo = Today();
  bool in = false, out = false, formatGiven = false;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    if (arg == "--in") {
      in = true;
    } else if (arg == "--out") {
      out = true;
    } else if (arg == "--from" || arg == "--to") {
      const auto text = value();
      if (!text) return std::string(arg) + " needs a day";
      const auto day = ParseDay(*text);
      if (!day) return "not a valid day (YYYY-MM-DD): " + *text;
      (arg == "--from" ? c.dateFrom : c.dateTo) = *day;
    } else if (arg == "--user") {
      const auto text = value();
      const auto id = text ? vk::TryStrToInt(*text) : std::nullopt;
      if (!id || *id < 0) return "--user needs a user id (a number, 0 for every operator)";
      c.operatorId = *id;
    } else if (arg == "--currency") {
      const auto text = value();
      if (!text || text->empty()) return "--currency needs a currency code";
      c.currency = *text;
    } else if (arg == "--workstation") {
      const auto text = value();
      if (!text || text->empty()) return "--workstation needs a computer name";
      c.workstation = *text;
    } else if (arg == "--report") {
      const auto text = value();
      if (!text) return "--report needs a report id";
      c.rangeReport = false;
      c.reportIdText = *text;
    } else if (arg == "--html" || arg == "--pdf") {
      const auto text = value();
      if (!text || text->empty()) return std::string(arg) + " needs a file";
      if (formatGiven) return "give only one of --html and --pdf";
      formatGiven = true;
      c.reportFormat = arg == "--pdf" ? vk::kFormatPdf : vk::kFormatHtml;
      args.file = *text;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + std::string(arg);
    } else if (positional++ == 0) {
      args.dataFolder = std::string(arg);
    } else {
      return std::string("too many arguments");
    }
  }
  if (!formatGiven) return std::string("give --html FILE or --pdf FILE");
  if (positional == 0) return std::string("give the DATA_FOLDER");
  c.cashIn = in || !out;
  c.cashOut = out || !in;
  return std::nullopt;
}

// The data folder's own database, or the server its settings name ([DATABASE] engine=postgresql)
// with every transaction read-only.
void OpenDatabase(vk::TSqlConnection& connection, const fs::path& dataFolder) {
  const fs::path settingsFile = dataFolder / "tallomat3.ini";
  std::error_code ec;
  if (fs::exists(settingsFile, ec)) {
    const vk::TDatabaseSettings s = vk::TConfiguration(settingsFile).DatabaseSettings();
    if (!s.engineError.empty())
      throw std::runtime_error("nieznany rodzaj bazy danych: " + s.engineError);
    if (s.postgres) {
      connection.OpenPostgres(vk::PgTargetOf(s));
      connection.Exec("SET default_transaction_read_only = on");
      return;
    }
  }
  connection.OpenReadOnly(dataFolder / vk::kDatabaseFileName);
}

}  // namespace

int main(int argc, char** argv) {
  TArguments args;
  if (auto problem = ParseArguments(argc, argv, args)) return Usage(*problem);

  // The PDF writer needs the GUI layer's fonts, never a screen.
  std::unique_ptr<QGuiApplication> app;
  if (args.choices.reportFormat == vk::kFormatPdf) {
    // Qt's own remarks (no runtime folder in a scheduled job, ...) are not the tool's messages;
    // standard error carries only what the window would have said.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
      if (type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
    });
    static int qtArgc = 3;
    static char name[] = "varnel-summary", option[] = "-platform", platform[] = "offscreen";
    static char* qtArgv[] = {name, option, platform, nullptr};
    app = std::make_unique<QGuiApplication>(qtArgc, qtArgv);
  }

  vk::TSqlConnection connection;
  try {
    OpenDatabase(connection, args.dataFolder);
  } catch (const std::exception& e) {
    Report(std::string("Nie można otworzyć bazy danych: ") + e.what());
    return 1;
  }
  vk::TSqlQuery query(connection);

  vk::TSummaryOutputs outputs;
  outputs.file = args.file;
  outputs.makePdf = [](const fs::path& file) { return vk::CreatePdfSummaryWriter(file); };
  // Written, not opened: whoever runs the tool decides what happens to the file.
  outputs.open = [](const std::string&) { return true; };
  vk::TSummaryRun run(query, args.choices, outputs);
  const vk::TSummaryOutcome& outcome = run.RunToEnd();
  if (outcome.box != vk::TSummaryBox::None) {
    Report(outcome.text);
    return 1;
  }
  return 0;
}
