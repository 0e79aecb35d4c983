// The clock and date texts of the summary reports: the moment a summary is generated, the
// storing dates read back from the database, and the time-stamped names of the produced files.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/calculating_rpt.h"

namespace vk {

// The current local wall-clock time, to the second.
TLocalDateTime LocalNow();

// A clock that tests can replace; an unset clock means LocalNow.
using TSummaryClock = std::function<TLocalDateTime()>;
TLocalDateTime Now(const TSummaryClock& clock);

// "yyyy-mm-dd hh:nn:ss"
std::string FormatDateTimeSeconds(TLocalDateTime moment);
// "yyyy-mm-dd hh:nn"
std::string FormatDateTimeMinutes(TLocalDateTime moment);
// The same into out (room for 32 characters); returns its length. Without a text of its own: a
// summary writes one per row.
size_t FormatDateTimeMinutes(TLocalDateTime moment, char* out);
// "yyyymmdd_hhnnss"
std::string FormatFileStamp(TLocalDateTime moment);
// "yyyy-mm-dd"
std::string FormatDay(std::chrono::year_month_day day);

// A date-time as the database keeps it: "yyyy-mm-dd hh:nn:ss", also accepted with a "T" between
// day and time, without the seconds, or with a fraction of a second (dropped). Nothing when the
// text is not a valid moment.
std::optional<TLocalDateTime> ParseDbDateTime(std::string_view text);

// Removes the summary files (varnel_raport_*.html and *.pdf) of folder written before the given
// moment, so that summaries of tens of megabytes do not pile up in the temporary folder. Other
// files stay; a file that cannot be removed (still open elsewhere) is left for the next time.
// Returns how many were removed.
inline constexpr std::chrono::hours kSummaryFileLife{24};
int RemoveOldSummaryFiles(const std::filesystem::path& folder,
                          std::filesystem::file_time_type before);

// folder / ("varnel_raport_" + stamp + extension); extension with its dot (".html", ".pdf").
std::filesystem::path SummaryFilePath(const std::filesystem::path& folder, TLocalDateTime moment,
                                      std::string_view extension);
// Creates the summary's file anew under that name, or with "_2", "_3" ... before the extension
// when the name is taken: never through a file or link that stands there, readable by the user
// only. Returns its path; raises std::runtime_error.
std::filesystem::path CreateSummaryFile(const std::filesystem::path& folder, TLocalDateTime moment,
                                        std::string_view extension);

}  // namespace vk
