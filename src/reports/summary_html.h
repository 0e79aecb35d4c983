// The summary report as an HTML page: one table row per stored report with its signed amount,
// currency and note counts, a total line, written as UTF-8 into the temporary folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "model/amount.h"
#include "model/calculating.h"
#include "model/calculating_rpt.h"

namespace vk {

class ISummaryWriter;

// The denominations that get a column of their own, in column order.
inline constexpr std::array<const char*, 6> kSummaryDenoms = {"10",  "20",  "50",
                                                              "100", "200", "500"};

// The value of a report as the summary counts it: cash-out negative, anything else positive.
// Raises as TotalAmmount does.
TAmount SignedAmount(const TCalculating& report);
TAmount SignedAmount(int32_t direction, const TCalculatingData& data);

// "&", "<", ">" and the double quote as entities; apostrophes stay.
std::string EscapeHtml(std::string_view text);
// The same, appended to out.
void AppendEscapedHtml(std::string& out, std::string_view text);

// What a page or document states about itself.
struct TSummaryHeading {
  std::string titleWord;         // the title word as the output format wants it
  std::string currency;          // text of the chosen currency entry
  TLocalDateTime generatedAt{};  // the moment of generation
  // Reports of the range that are not in the summary because they have no direction (stored
  // in background mode, where nobody chose cash-in or cash-out); said only when there are any.
  int64_t leftOut = 0;
};

// The sentence that says so, as both formats show it.
std::string LeftOutText(int64_t leftOut);

// The whole page, every line ended by CR LF. The title word is written as given, never escaped.
// Raises when a report's amount or counts cannot be read.
std::string BuildHtml(const TSummaryHeading& heading, const TCalculatingRptList& reports);

// The same page written row by row into file (a path from SummaryFilePath), with the UTF-8
// byte-order mark, replacing a file of that name. Raises std::runtime_error when the file cannot
// be created or written.
std::unique_ptr<ISummaryWriter> CreateHtmlSummaryWriter(const std::filesystem::path& file);

// Writes the page with a UTF-8 byte-order mark to folder/"varnel_raport_<stamp>.html",
// replacing a file of that name, and returns the path. Raises std::runtime_error when the file
// cannot be written.
std::filesystem::path SaveHtmlToTemp(const std::string& page, const std::filesystem::path& folder,
                                     TLocalDateTime moment);

}  // namespace vk
