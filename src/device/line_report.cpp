#include "device/line_report.h"

#include <algorithm>

#include "device/dev_controller.h"

namespace vk {

namespace linereport {

std::string TitleObject(std::string_view title) {
  return Writer().BeginObject().Member("title", title).EndObject().Take();
}

std::string RemoveControlChars(std::string_view text) {
  std::string valid;
  if (!IsValidUtf8(text)) {
    valid = MakeValidUtf8(text);
    // The view now points into valid, which is declared outside the branch so that it lives until
    // the copy is done.
    text = valid;
  }
  std::string out(text.size(), '\0');
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a byte test sees characters.
  const auto end = std::copy_if(text.begin(), text.end(), out.begin(), [](char ch) {
    const auto code = static_cast<unsigned char>(ch);
    return code >= 32 || code == '\t' || code == '\n' || code == '\r';
  });
  out.erase(end, out.end());
  return out;
}

// The group numbers are looked up in FDateTime, so it must stay declared before them.
THeaderParser::THeaderParser(std::string_view model, const char* dateTime,
                             std::initializer_list<THeaderLabel> rows)
    : FDateTime(dateTime),
      FDate(FDateTime.GroupNumber("date")),
      FYear(FDateTime.GroupNumber("year")),
      FMonth(FDateTime.GroupNumber("month")),
      FDay(FDateTime.GroupNumber("day")),
      FTime(FDateTime.GroupNumber("time")) {
  for (const THeaderLabel& row : rows) {
    std::unique_ptr<TRegex> re;
    if (row.labels) {
      // The label at the start of its line, an optional colon, the value up to the line's end.
      re = std::make_unique<TRegex>(std::string(R"(^\s*()") + row.labels + R"()\s*:?\s*(?<value>)" +
                                        (row.mayBeEmpty ? ".*?" : ".+?") + R"()\s*$)",
                                    TRegex::roCaseless, std::string(model) + " " + row.what);
    }
    // Only the key's pointer is kept, so its string must outlive the parser.
    FRows.push_back({row.key, std::move(re), row.mayBeEmpty});
  }
}

std::string THeaderParser::Parse(std::string_view text) const {
  TJsonText out = Writer();
  out.BeginObject();
  TRegexMatch m;
  // Without a match both members are left out, not written as "BRAK".
  if (FDateTime.Match(text, m)) {
    if (FDate >= 0) {
      out.Member("date", m.GroupView(FDate));
    } else {
      // Groups 2024, 03 and 05 give "2024-03-05"; digits are joined as printed, without padding.
      std::string date(m.GroupView(FYear));
      date.append("-").append(m.GroupView(FMonth)).append("-").append(m.GroupView(FDay));
      out.Member("date", date);
    }
    out.Member("time", m.GroupView(FTime));
  }
  for (const TRow& row : FRows) {
    std::string_view value = "BRAK";
    if (row.re && row.re->Match(text, m)) {
      // The view refers to text, not to m, so reusing m for the next row is harmless.
      const std::string_view trimmed = dev::TrimView(m.GroupView("value"));
      if (!row.mayBeEmpty || !trimmed.empty()) value = trimmed;
    }
    out.Member(row.key, value);
  }
  return out.EndObject().Take();
}

}  // namespace linereport

}  // namespace vk
