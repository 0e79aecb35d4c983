#include "device/ukx36.h"

#include <algorithm>
#include <vector>

#include "device/json_text.h"
#include "device/line_report.h"
#include "device/regex.h"

namespace vk {

namespace {

// The currency line is searched for by ParseData and ParseSerialNumbers alike.
const TRegex& CurrencyLineRegex() {
  static const TRegex re(R"(^\s*(Plik\s*waluty|Waluta)\s*:\s*(?<currency>[A-Z]{3})\s*$)",
                         TRegex::roCaseless, "KX-36 currency line");
  return re;
}

}  // namespace

namespace linepattern {

std::string RemoveControlChars(std::string_view text) {
  std::string valid;
  if (!IsValidUtf8(text)) {
    valid = MakeValidUtf8(text);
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

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

}  // namespace linepattern

void TKX36::registerSections() {
  RegisterCompactParser<TKX36>(stHeader, &TKX36::ParseHeader);
  RegisterCompactParser<TKX36>(stTitle, &TKX36::ParseTitle);
  RegisterCompactParser<TKX36>(stData, &TKX36::ParseData);
  RegisterCompactParser<TKX36>(stSummary, &TKX36::ParseSummary);
  RegisterCompactParser<TKX36>(stSerialNo, &TKX36::ParseSerialNumbers);
}

std::string TKX36::CleanText(std::string_view text) {
  return dev::RemoveChar(linereport::RemoveControlChars(text), ',');
}

std::string TKX36::CutToLastReport(const std::string& text) {
  static const TRegex re(R"(^\s*Data:\s+\d{4}-\d{2}-\d{2}\s+\d{2}:\d{2}:\d{2})", TRegex::roDefault,
                         "KX-36 report start");
  // All matches in one pass: the subject's UTF-8 is checked once, not once per report start.
  const std::vector<TRegexMatch> starts = re.MatchAll(text);
  return starts.empty() ? text : text.substr(starts.back().Start());
}

std::string TKX36::LoadData(const std::string& devProtocolData) {
  return DispatchWholeText(CutToLastReport(CleanText(devProtocolData)));
}

std::string TKX36::ParseHeader(const std::string& text) {
  static const TRegex dateTime(R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))");
  static const TRegex machine(
      R"(^\s*(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID|Serial\s*No\.?)\s*:?\s*(?<value>.+?)\s*$)",
      TRegex::roCaseless, "KX-36 machine number");
  static const TRegex user(
      R"(^\s*(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)\s*:?\s*(?<value>.+?)\s*$)",
      TRegex::roCaseless, "KX-36 operator number");

  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (dateTime.Match(text, m))
    result.Member("date", m.Group("date")).Member("time", m.Group("time"));
  result.Member("machineId", machine.Match(text, m) ? dev::Trim(m.Group("value")) : "BRAK");
  result.Member("user", user.Match(text, m) ? dev::Trim(m.Group("value")) : "BRAK");
  return result.EndObject().Text();
}

std::string TKX36::ParseTitle(const std::string&) {
  return TJsonText().BeginObject().Member("title", DocumentTitle()).EndObject().Text();
}

std::string TKX36::ParseData(const std::string& text) {
  static const TRegex currencyOnly(R"(^\s*(?<currency>[A-Z]{3})\s*$)");
  static const TRegex mode(R"(^\s*Tryb\s*liczenia\s*:\s*(?<mode>.+?)\s*$)", TRegex::roCaseless,
                           "KX-36 counting mode");
  static const TRegex fourColumns(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)");
  static const TRegex threeColumns(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");
  static const TRegex currencyColumns(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)");

  std::string currency;  // empty: no currency found
  std::string countingMode = "BRAK";
  TRegexMatch m;
  if (CurrencyLineRegex().Match(text, m)) currency = linereport::UpperAscii(m.Group("currency"));
  if (currencyOnly.Match(text, m)) currency = m.Group("currency");
  if (mode.Match(text, m)) countingMode = dev::Trim(m.Group("mode"));

  TJsonText result;
  result.BeginObject().Member("mode", countingMode).Key("items").BeginArray();
  // The table forms in order of preference: the first form that gives any item is the table.
  std::vector<TRegexMatch> lines = fourColumns.MatchAll(text);
  for (const TRegexMatch& line : lines) {
    result.Item(line.Group("denom"), line.Group("fit"), line.Group("unfit"), line.Group("amount"));
  }
  if (lines.empty()) {
    lines = threeColumns.MatchAll(text);
    for (const TRegexMatch& line : lines) {
      result.Item(line.Group("denom"), line.Group("fit"), "0", line.Group("amount"));
    }
  }
  if (lines.empty()) {
    for (const TRegexMatch& line : currencyColumns.MatchAll(text)) {
      result.Item(line.Group("denom"), line.Group("fit"), "0", line.Group("amount"));
      if (currency.empty()) currency = line.Group("currency");
    }
  }
  result.EndArray();
  if (!currency.empty()) result.Member("currency", currency);
  return result.EndObject().Text();
}

std::string TKX36::ParseSummary(const std::string& text) {
  static const TRegex withUnfit(R"(^\s*Suma\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+)\s*$)",
                                TRegex::roCaseless, "KX-36 sum line");
  static const TRegex withoutUnfit(R"(^\s*Suma\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)",
                                   TRegex::roCaseless, "KX-36 sum line without rejects");
  TJsonText result;
  result.BeginObject();
  TRegexMatch m;
  if (withUnfit.Match(text, m)) {
    result.Member("fit", m.Group("fit"))
        .Member("unfit", m.Group("unfit"))
        .Member("amount", m.Group("amount"));
  } else if (withoutUnfit.Match(text, m)) {
    result.Member("fit", m.Group("fit")).Member("unfit", "0").Member("amount", m.Group("amount"));
  }
  return result.EndObject().Text();
}

std::string TKX36::ParseSerialNumbers(const std::string& text) {
  static const TRegex denomSerial(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<serialNo>[A-Z]{1,3}\d{6,12})\s*$)");
  static const TRegex currencySerial(
      R"(^\s*(?<currency>[A-Z]{3})\s+(?<denom>\d+)\s+(?<serialNo>[A-Z0-9]+)\s*$)");

  std::string currency = "PLN";
  TRegexMatch m;
  if (CurrencyLineRegex().Match(text, m)) currency = linereport::UpperAscii(m.Group("currency"));

  TJsonText result;
  result.BeginArray();
  for (const TRegexMatch& line : denomSerial.MatchAll(text)) {
    result.SerialNo(currency, line.Group("denom"), line.Group("serialNo"));
  }
  for (const TRegexMatch& line : currencySerial.MatchAll(text)) {
    result.SerialNo(line.Group("currency"), line.Group("denom"), line.Group("serialNo"));
  }
  return result.EndArray().Text();
}

}  // namespace vk
