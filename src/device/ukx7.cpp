/*
 * Reads the short KX-7 report line by line from the whole cleaned text. LoadData removes the
 * control characters and dispatches the result to four registered parsers, for header, title,
 * table and sum line. No parser is registered for serial numbers.
 */
#include "device/ukx7.h"

#include "device/line_report.h"

namespace vk {

void TKX7::registerSections() {
  RegisterCompactParser<TKX7>(stHeader, &TKX7::ParseHeader);
  RegisterCompactParser<TKX7>(stTitle, &TKX7::ParseTitle);
  RegisterCompactParser<TKX7>(stData, &TKX7::ParseData);
  RegisterCompactParser<TKX7>(stSummary, &TKX7::ParseSummary);
}

std::string TKX7::CleanText(std::string_view text) {
  return linereport::RemoveControlChars(text);
}

std::string TKX7::LoadData(const std::string& devProtocolData) {
  return DispatchWholeText(CleanText(devProtocolData));
}

// The order of the named groups settles the date: 03/07/2024 is 7 March and becomes 2024-03-07.
std::string TKX7::ParseHeader(const std::string& text) {
  // The machine prints month/day/year; the document keeps year-month-day like every model.
  // clang-format off
  static const linereport::THeaderParser header("KX-7",
    R"((?<month>\d{2})/(?<day>\d{2})/(?<year>\d{4})\s+(?<time>\d{2}:\d{2}:\d{2}))", {
    // member     in log entries     labels                                                                 empty
    {"machineId", "machine number",  R"(Customer\s*ID|Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)", true},
    {"user",      "operator number", linereport::kOperatorLabels,                                            false},
  });
  // clang-format on
  return header.Parse(text);
}

std::string TKX7::ParseTitle(const std::string&) {
  return linereport::TitleObject(DocumentTitle());
}

// The mode is a constant, as no counting mode is looked for. A line of exactly three numbers is a
// table row, so "50 10 500" means 10 notes of 50 worth 500; the total line starts with a word and
// stays out.
std::string TKX7::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex table(R"(^\s*(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  TJsonText result = linereport::Writer();
  result.BeginObject().Member("mode", "BRAK").Key("items").BeginArray();
  result.Items(table, text);
  result.EndArray();
  TRegexMatch m;
  // Without a line of just three capitals the object has no currency member.
  if (currencyOnly.Match(text, m)) result.Groups(m, {"currency"});
  return result.EndObject().Take();
}

std::string TKX7::ParseSummary(const std::string& text) {
  static const TRegex total(R"(^\s*Total\s*:\s*(?<fit>\d+)\s+(?<amount>\d+)\s*$)",
                            TRegex::roCaseless, "KX-7 total line");
  // There is no reject column, so "Total: 35 2150" gives fit 35, amount 2150 and a fixed unfit of
  // 0.
  return linereport::Object(total, text, {"fit", TGroupMember::Fixed("unfit", "0"), "amount"});
}

}  // namespace vk
