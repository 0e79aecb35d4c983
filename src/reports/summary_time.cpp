/*
 * Turns moments into texts and back for the summaries, and names, creates and clears away their
 * files. The formatters that take a moment first split it into calendar and clock fields, while
 * the parser goes the other way, moving one position through the text with two small helpers that
 * report failure by returning false. The file functions build names from one prefix and a stamp,
 * and the clean-up recognises files by that same prefix. No state is kept between calls.
 */
#include "reports/summary_time.h"

#include "base/local_time.h"
#include "platform/private_file.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace vk {

namespace {

using namespace std::chrono;

struct TFields {
  int year, month, day, hour, minute, second;
};

TFields Split(TLocalDateTime moment) {
  // Rounding down rather than towards zero keeps the time of day non-negative before 1970: one
  // hour before the epoch becomes 1969-12-31 23:00.
  const auto dayStart = floor<days>(moment);
  const year_month_day ymd{dayStart};
  const hh_mm_ss<seconds> hms{moment - dayStart};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}

// Reads exactly `width` decimal digits at pos.
bool Digits(std::string_view text, size_t& pos, size_t width, int& value) {
  if (pos + width > text.size()) return false;
  value = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return true;
}

bool Expect(std::string_view text, size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

TLocalDateTime LocalNow() {
  const std::tm tm = LocalTime(std::time(nullptr));
  // std::tm counts years from 1900 and months from 0.
  const year_month_day ymd{year{tm.tm_year + 1900}, month{unsigned(tm.tm_mon + 1)},
                           day{unsigned(tm.tm_mday)}};
  return local_days{ymd} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
}

TLocalDateTime Now(const TSummaryClock& clock) {
  return clock ? clock() : LocalNow();
}

std::string FormatDateTimeSeconds(TLocalDateTime moment) {
  const TFields f = Split(moment);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string FormatDateTimeMinutes(TLocalDateTime moment) {
  char buf[32];
  return std::string(buf, FormatDateTimeMinutes(moment, buf));
}

size_t FormatDateTimeMinutes(TLocalDateTime moment, char* out) {
  const TFields f = Split(moment);
  // The digit helper below can only show 0 to 99, so years outside four digits take the slower
  // general way.
  if (f.year < 0 || f.year > 9999) {
    const int n = std::snprintf(out, 32, "%04d-%02d-%02d %02d:%02d", f.year, f.month, f.day, f.hour,
                                f.minute);
    return n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), 31);
  }
  const auto two = [](char* at, int v) {
    at[0] = static_cast<char>('0' + v / 10);
    at[1] = static_cast<char>('0' + v % 10);
  };
  // 2024 is written as 20 and then 24. This path puts no terminating zero after the text, so
  // callers must use the returned length.
  two(out, f.year / 100);
  two(out + 2, f.year % 100);
  out[4] = '-';
  two(out + 5, f.month);
  out[7] = '-';
  two(out + 8, f.day);
  out[10] = ' ';
  two(out + 11, f.hour);
  out[13] = ':';
  two(out + 14, f.minute);
  return 16;
}

std::string FormatFileStamp(TLocalDateTime moment) {
  const TFields f = Split(moment);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d_%02d%02d%02d", f.year, f.month, f.day, f.hour,
                f.minute, f.second);
  return buf;
}

std::string FormatDay(year_month_day day) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                unsigned(day.month()), unsigned(day.day()));
  return buf;
}

std::optional<TLocalDateTime> ParseDbDateTime(std::string_view text) {
  size_t pos = 0;
  // The seconds stay 0 when the text ends after the minutes.
  int y, mo, d, h, mi, s = 0;
  if (!Digits(text, pos, 4, y) || !Expect(text, pos, '-') || !Digits(text, pos, 2, mo) ||
      !Expect(text, pos, '-') || !Digits(text, pos, 2, d))
    return std::nullopt;
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != 'T')) return std::nullopt;
  ++pos;
  if (!Digits(text, pos, 2, h) || !Expect(text, pos, ':') || !Digits(text, pos, 2, mi))
    return std::nullopt;
  if (pos < text.size()) {
    if (!Expect(text, pos, ':') || !Digits(text, pos, 2, s)) return std::nullopt;
    if (pos < text.size()) {
      // A point must be followed by at least one digit; anything but digits up to the end refuses
      // the whole text.
      if (!Expect(text, pos, '.') || pos == text.size()) return std::nullopt;
      for (; pos < text.size(); ++pos)
        if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
    }
  }
  const year_month_day ymd{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // Two digits can still give month 13 or hour 24, and 2023-02-29 is caught here too. The check
  // comes before the conversion, which would turn a day past the month's end into one of the next
  // month.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  return local_days{ymd} + hours{h} + minutes{mi} + seconds{s};
}

std::filesystem::path SummaryFilePath(const std::filesystem::path& folder, TLocalDateTime moment,
                                      std::string_view extension) {
  return folder / ("varnel_raport_" + FormatFileStamp(moment) + std::string(extension));
}

std::filesystem::path CreateSummaryFile(const std::filesystem::path& folder, TLocalDateTime moment,
                                        std::string_view extension) {
  return platform::CreateExclusiveFile(folder, "varnel_raport_" + FormatFileStamp(moment),
                                       extension);
}

int RemoveOldSummaryFiles(const std::filesystem::path& folder,
                          std::filesystem::file_time_type before) {
  namespace fs = std::filesystem;
  int removed = 0;
  std::error_code ec;
  // A folder that cannot be opened ends the loop at once with 0 removed.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    const std::string name = file.filename().string();
    const std::string extension = file.extension().string();
    if (name.rfind("varnel_raport_", 0) != 0 || (extension != ".html" && extension != ".pdf"))
      continue;
    // Kept apart from ec, so that trouble with one file does not end the walk.
    std::error_code fileError;
    // When the time cannot be read, last_write_time returns the smallest value, which would pass
    // as old; testing fileError after it keeps such a file.
    if (!it->is_regular_file(fileError) || it->last_write_time(fileError) >= before || fileError)
      continue;
    if (fs::remove(file, fileError)) ++removed;
  }
  return removed;
}

}  // namespace vk
