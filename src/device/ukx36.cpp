/*
 * Turns the printed text of a KX-36 transmission into JSON sections. LoadData cleans the text,
 * cuts it down to the last report and hands that to the dispatcher, which reaches the parsers
 * through the registrations made in registerSections. The parsers keep no state between calls;
 * ParseData and ParseSerialNumbers each look up the currency for themselves. Number groups rely on
 * the commas having been removed first.
 */
#include "device/ukx36.h"

#include <vector>

#include "base/ascii_case.h"
#include "device/line_report.h"
#include "device/regex.h"

namespace vk {

namespace {

// The currency line is searched for by ParseData and ParseSerialNumbers alike.
const TRegex& CurrencyLineRegex() {
  // Case is ignored, so [A-Z]{3} also takes "pln"; both callers therefore put the code through
  // UpperAscii.
  static const TRegex re(R"(^\s*(Plik\s*waluty|Waluta)\s*:\s*(?<currency>[A-Z]{3})\s*$)",
                         TRegex::roCaseless, "KX-36 currency line");
  return re;
}

}  // namespace

// No section tags are set up here, as the parsers find their lines by pattern and not by block.
void TKX36::registerSections() {
  RegisterCompactParser<TKX36>(stHeader, &TKX36::ParseHeader);
  RegisterCompactParser<TKX36>(stTitle, &TKX36::ParseTitle);
  RegisterCompactParser<TKX36>(stData, &TKX36::ParseData);
  RegisterCompactParser<TKX36>(stSummary, &TKX36::ParseSummary);
  RegisterCompactParser<TKX36>(stSerialNo, &TKX36::ParseSerialNumbers);
}

// Without the comma removal a row such as "100 10 1,000" would match no table form, because \d+
// must reach the end of the line.
std::string TKX36::CleanText(std::string_view text) {
  return dev::RemoveChar(linereport::RemoveControlChars(text), ',');
}

std::string TKX36::CutToLastReport(const std::string& text) {
  static const TRegex re(R"(^\s*Data:\s+\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2})", TRegex::roDefault,
                         "KX-36 report start");
  // All matches in one pass: the subject's UTF-8 is checked once, not once per report start.
  const std::vector<TRegexMatch> starts = re.MatchAll(text);
  // Start() is an offset into this same text, so the cut keeps the "Data:" line that ParseHeader
  // needs.
  return starts.empty() ? text : text.substr(starts.back().Start());
}

std::string TKX36::LoadData(const std::string& devProtocolData) {
  return DispatchWholeText(CutToLastReport(CleanText(devProtocolData)));
}

// The .? in urz.?dzenia accepts any one character, or none, where the Polish letter stands.
std::string TKX36::ParseHeader(const std::string& text) {
  // clang-format off
  static const linereport::THeaderParser header("KX-36", linereport::kIsoDateTime, {
    // member     in log entries     labels                                                  empty
    {"machineId", "machine number",  R"(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)", false},
    {"user",      "operator number", linereport::kOperatorLabels,                             false},
  });
  // clang-format on
  return header.Parse(text);
}

std::string TKX36::ParseTitle(const std::string&) {
  return linereport::TitleObject(DocumentTitle());
}

std::string TKX36::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex mode(R"(^\s*Tryb\s*liczenia\s*:\s*(?<mode>.+?)\s*$)", TRegex::roCaseless,
                           "KX-36 counting mode");
  // "100 10 0 1000" reads as 10 fit, 0 unfit, amount 1000; the three-column form has no unfit
  // group.
  static const TRegex fourColumns(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)");
  static const TRegex threeColumns(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");
  static const TRegex currencyColumns(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  std::string currency;  // empty: no currency found
  std::string_view countingMode = "BRAK";
  TRegexMatch m;
  if (CurrencyLineRegex().Match(text, m)) currency = UpperAscii(m.GroupView("currency"));
  // A line holding nothing but three capitals comes second and so overrides the labelled currency
  // line.
  if (currencyOnly.Match(text, m)) currency = m.GroupView("currency");
  if (mode.Match(text, m)) countingMode = dev::TrimView(m.GroupView("mode"));

  TJsonText result = linereport::Writer();
  result.BeginObject().Member("mode", countingMode).Key("items").BeginArray();
  // The table forms in order of preference: the first form that gives any item is the table.
  if (result.Items(fourColumns, text) == 0 && result.Items(threeColumns, text) == 0) {
    // Reached only when both forms without a currency column gave nothing. The first row supplies
    // the currency if no line above did; later rows leave it alone.
    result.Items(currencyColumns, text, [&currency](const TRegexMatch& row) {
      if (currency.empty()) currency = row.GroupView("currency");
    });
  }
  result.EndArray();
  // Written after the items because reading them may be what fills in the currency; the member is
  // left out when none was found.
  if (!currency.empty()) result.Member("currency", currency);
  return result.EndObject().Take();
}

std::string TKX36::ParseSummary(const std::string& text) {
  static const TRegex withUnfit(R"(^\s*Suma\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)",
                                TRegex::roCaseless, "KX-36 sum line");
  static const TRegex withoutUnfit(R"(^\s*Suma\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)",
                                   TRegex::roCaseless, "KX-36 sum line without rejects");
  TRegexMatch m;
  // "Suma 30 5 2000" gives fit 30, unfit 5, amount 2000. "Suma 35 2000" has too few numbers for
  // this form and falls through to the next, which reports unfit as "0".
  if (withUnfit.Match(text, m)) {
    return linereport::Writer().GroupsObject(m, {"fit", "unfit", "amount"}).Take();
  }
  return linereport::Object(withoutUnfit, text,
                            {"fit", TGroupMember::Fixed("unfit", "0"), "amount"});
}

std::string TKX36::ParseSerialNumbers(const std::string& text) {
  // The serial number must begin with a letter, which keeps table rows such as "100 10 1000" out.
  static const TRegex denomSerial(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<serialNo>[A-Z]{1,3}\d{6,12})\s*$)");
  static const TRegex currencySerial(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<serialNo>[A-Z0-9]+)\s*$)");

  std::string currency = "PLN";
  TRegexMatch m;
  if (CurrencyLineRegex().Match(text, m)) currency = UpperAscii(m.GroupView("currency"));

  TJsonText result = linereport::Writer();
  result.BeginArray();
  // These rows print no currency, so they get the one from the currency line, or PLN. They come
  // before the rows that carry their own code, whatever the printed order.
  result.Objects(denomSerial, text,
                 {TGroupMember::Fixed("currency", currency), "denom", "serialNo"});
  result.Objects(currencySerial, text, {"currency", "denom", "serialNo"});
  return result.EndArray().Take();
}

}  // namespace vk
