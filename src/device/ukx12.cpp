#include "device/ukx12.h"

#include "device/json_text.h"
#include "device/line_report.h"
#include "device/regex.h"

namespace vk {

void TKX12::registerSections() {
  RegisterCompactParser<TKX12>(stHeader, &TKX12::ParseHeader);
  RegisterCompactParser<TKX12>(stTitle, &TKX12::ParseTitle);
  RegisterCompactParser<TKX12>(stData, &TKX12::ParseData);
  RegisterCompactParser<TKX12>(stSummary, &TKX12::ParseSummary);
}

std::string TKX12::CleanText(std::string_view text) {
  return linereport::RemoveControlChars(text);
}

std::string TKX12::LoadData(const std::string& devProtocolData) {
  return DispatchWholeText(CleanText(devProtocolData));
}

std::string TKX12::ParseHeader(const std::string& text) {
  static const TRegex dateTime(R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))");
  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (dateTime.Match(text, m))
    result.Member("date", m.Group("date")).Member("time", m.Group("time"));
  // The KX-12 prints neither a machine nor an operator number.
  result.Member("machineId", "BRAK").Member("user", "BRAK");
  return result.EndObject().Text();
}

std::string TKX12::ParseTitle(const std::string&) {
  return TJsonText().BeginObject().Member("title", DocumentTitle()).EndObject().Text();
}

std::string TKX12::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex table(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  std::string currency;  // empty: none found
  TRegexMatch m;
  if (currencyOnly.Match(text, m)) currency = m.Group("currency");
  TJsonText result;
  result.BeginObject().Member("mode", "BRAK").Key("items").BeginArray();
  for (const TRegexMatch& line : table.MatchAll(text)) {
    result.Item(line.Group("denom"), line.Group("fit"), "0", line.Group("amount"));
    if (currency.empty()) currency = line.Group("currency");
  }
  result.EndArray();
  if (!currency.empty()) result.Member("currency", currency);
  return result.EndObject().Text();
}

std::string TKX12::ParseSummary(const std::string& text) {
  static const TRegex total(R"(^\s*Total\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", TRegex::roCaseless,
                            "KX-12 total line");
  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (total.Match(text, m)) {
    result.Member("fit", m.Group("fit")).Member("unfit", "0").Member("amount", m.Group("amount"));
  }
  return result.EndObject().Text();
}

}  // namespace vk
