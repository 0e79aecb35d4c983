#include "device/ukx7.h"

#include "device/json_text.h"
#include "device/line_report.h"
#include "device/regex.h"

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

std::string TKX7::ParseHeader(const std::string& text) {
  static const TRegex dateTime(
      R"((?<month>\d{2})/(?<day>\d{2})/(?<year>\d{4})\s+(?<time>\d{2}:\d{2}:\d{2}))");
  static const TRegex machine(
      R"(^\s*(Customer\s*ID|Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)\s*:?\s*(?<value>.*?)\s*$)",
      TRegex::roCaseless, "KX-7 machine number");
  static const TRegex user(
      R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.+?)\s*$)",
      TRegex::roCaseless, "KX-7 operator number");

  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (dateTime.Match(text, m)) {
    // The machine prints month/day/year; the document keeps year-month-day like every model.
    result.Member("date", m.Group("year") + "-" + m.Group("month") + "-" + m.Group("day"))
        .Member("time", m.Group("time"));
  }
  std::string machineId = "BRAK";
  if (machine.Match(text, m)) {
    std::string value = dev::Trim(m.Group("value"));
    if (!value.empty()) machineId = std::move(value);
  }
  result.Member("machineId", machineId);
  result.Member("user", user.Match(text, m) ? dev::Trim(m.Group("value")) : "BRAK");
  return result.EndObject().Text();
}

std::string TKX7::ParseTitle(const std::string&) {
  return TJsonText().BeginObject().Member("title", DocumentTitle()).EndObject().Text();
}

std::string TKX7::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex table(R"(^\s*(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  TJsonText result;
  result.BeginObject().Member("mode", "BRAK").Key("items").BeginArray();
  for (const TRegexMatch& line : table.MatchAll(text)) {
    result.Item(line.Group("denom"), line.Group("fit"), "0", line.Group("amount"));
  }
  result.EndArray();
  TRegexMatch m;
  if (currencyOnly.Match(text, m)) result.Member("currency", m.Group("currency"));
  return result.EndObject().Text();
}

std::string TKX7::ParseSummary(const std::string& text) {
  static const TRegex total(R"(^\s*Total\s*:\s*(?<fit>\d+)\s+(?<amount>\d+)\s*$)",
                            TRegex::roCaseless, "KX-7 total line");
  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (total.Match(text, m)) {
    result.Member("fit", m.Group("fit")).Member("unfit", "0").Member("amount", m.Group("amount"));
  }
  return result.EndObject().Text();
}

}  // namespace vk
