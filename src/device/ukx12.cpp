/*
 * Turns a KX-12 report into JSON sections, with one parser registered for each section. LoadData
 * removes the control characters first and then dispatches the text as a whole, so the parsers
 * find their parts by line patterns and not by position. The title comes from the document itself,
 * and the report's text is ignored for it.
 */
#include "device/ukx12.h"

#include "device/line_report.h"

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
  // The KX-12 prints neither a machine nor an operator number.
  static const linereport::THeaderParser header("KX-12", linereport::kIsoDateTime,
                                                {
                                                    {"machineId", nullptr, nullptr, false},
                                                    {"user", nullptr, nullptr, false},
                                                });
  return header.Parse(text);
}

std::string TKX12::ParseTitle(const std::string&) {
  return linereport::TitleObject(DocumentTitle());
}

// A currency standing alone on a line wins; otherwise the first table line supplies it. For "PLN
// 100 5 500" the groups are currency PLN, denom 100, fit 5 and amount 500.
std::string TKX12::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex table(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  std::string currency;  // empty: none found
  TRegexMatch m;
  if (currencyOnly.Match(text, m)) currency = m.GroupView("currency");
  TJsonText result = linereport::Writer();
  result.BeginObject().Member("mode", "BRAK").Key("items").BeginArray();
  result.Items(table, text, [&currency](const TRegexMatch& line) {
    if (currency.empty()) currency = line.GroupView("currency");
  });
  // The currency is written after the items because it may become known only while the table lines
  // are walked. When none is found the member is left out.
  result.EndArray();
  if (!currency.empty()) result.Member("currency", currency);
  return result.EndObject().Take();
}

// The line has no column for rejected notes, so unfit is a fixed "0": "Total 5 500" gives fit 5,
// unfit 0 and amount 500.
std::string TKX12::ParseSummary(const std::string& text) {
  static const TRegex total(R"(^\s*Total\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", TRegex::roCaseless,
                            "KX-12 total line");
  return linereport::Object(total, text, {"fit", TGroupMember::Fixed("unfit", "0"), "amount"});
}

}  // namespace vk
