#include "device/ukx60.h"

#include <optional>

#include "device/block_report.h"

namespace vk {

namespace {

constexpr const char* kSeparator = "--------------------------------";  // 32 dashes

const TRegex& HeaderRe() {
  static const TRegex re(
      R"re(Data:\s?(?<date>\d{4}-\d{2}-\d{2}).*(?<time>\d{2}:\d{2}:\d{2})\s+Nr urzadzenia:\s?(?<machineId>.*$)\s+Nr uzytkownika:\s?(?<user>.*$))re",
      TRegex::roDefault, "KX-60 header");
  return re;
}

const TRegex& TitleRe() {
  static const TRegex re(R"re(\-{6}\s+(?<title>.+)\s+\-{6})re", TRegex::roDefault, "KX-60 title");
  return re;
}

const TRegex& ModeRe() {
  static const TRegex re(R"re(.*Tryb liczenia:\s*(?<mode>.*\S))re", TRegex::roDefault,
                         "KX-60 mode");
  return re;
}

const TRegex& TableRe() {
  static const TRegex re(
      R"re(.*Waluta:\s*(?<currency>\S+)\s*Tryb liczenia:\s*(?<mode>.*\S)\s*.*(?<isfour>Nominal|Odrz))re",
      TRegex::roDefault, "KX-60 table");
  return re;
}

const TRegex& Items4Re() {
  static const TRegex re(
      R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+)\s*)re",
      TRegex::roDefault, "KX-60 items with rejects");
  return re;
}

const TRegex& Items3Re() {
  static const TRegex re(R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<amount>\d+)\s*)re",
                         TRegex::roDefault, "KX-60 items");
  return re;
}

const TRegex& VoucherRe() {
  static const TRegex re(R"re(Ilosc\s*Wartosc\s*(?<count>\d{1,4})\s*(?<amount>\d{1,4}.\d{0,2}))re",
                         TRegex::roDefault, "KX-60 voucher count");
  return re;
}

const TRegex& Summary3Re() {
  static const TRegex re(R"re(Suma\s+(?<fit>\d+)\s+(?<unfit>\d+)\s+(?<amount>\d+))re",
                         TRegex::roDefault, "KX-60 summary with rejects");
  return re;
}

const TRegex& Summary2Re() {
  static const TRegex re(R"re(Suma\s+(?<fit>\d+)\s+(?<amount>\d+))re", TRegex::roDefault,
                         "KX-60 summary");
  return re;
}

const TRegex& SerialCurrencyRe() {
  static const TRegex re(R"re(Waluta:\s(?<currency>\S+))re", TRegex::roNoMultiline,
                         "KX-60 serial currency");
  return re;
}

const TRegex& SerialRe() {
  static const TRegex re(R"re(\s(?<denom>\d{1,3})\s+(?<serialNo>\S+))re", TRegex::roDefault,
                         "KX-60 serial numbers");
  return re;
}

const TRegex& VoucherSerialRe() {
  static const TRegex re(R"re(^(?<serialNo>\d{30})$)re", TRegex::roDefault,
                         "KX-60 voucher numbers");
  return re;
}

// The printer's line feed mark becomes a line break; the other marks go.
std::string ReplaceMarks(std::string text) {
  dev::ReplaceAllIn(text, "[LF]", "\r\n");
  dev::ReplaceAllIn(text, "[0]", "");
  dev::ReplaceAllIn(text, "[00]", "");
  return text;
}

// The lines are already joined with CR LF when every LF is doubled, so each printed line is
// followed by an empty one; the parsers' patterns allow for that.
// By value, as every TCleanText takes the joined lines.
std::string CleanMarks(std::string joinedLines) {  // NOLINT(performance-unnecessary-value-param)
  return ReplaceMarks(dev::ReplaceAll(joinedLines, "\n", "\r\n"));
}
constexpr dev::TLineCleanUp kCleanUp{&ReplaceMarks, "[", true};

}  // namespace

void TKX60::registerSections() {
  FSectionTag.emplace("Nr urzadzenia:", stHeader);
  FSectionTag.emplace("------------ ", stTitle);
  FSectionTag.emplace("Tryb liczenia:", stData);
  FSectionTag.emplace("Suma", stSummary);
  FSectionTag.emplace("Nr ser.", stSerialNo);
  RegisterCompactParser(stHeader, &TKX60::ParseHeader);
  RegisterCompactParser(stTitle, &TKX60::ParseTitle);
  RegisterCompactParser(stData, &TKX60::ParseData);
  RegisterCompactParser(stSummary, &TKX60::ParseSummary);
  RegisterCompactParser(stSerialNo, &TKX60::ParseSerialNumbers);
}

std::string TKX60::LoadData(const std::string& devProtocolData) {
  return DispatchBlocks(devProtocolData, kSeparator, &kCleanUp);
}

std::vector<std::string> TKX60::CleanText(const std::vector<std::string>& lines) {
  return dev::CleanLines(lines, &CleanMarks);
}

std::string TKX60::ParseHeader(const std::string& text) {
  return blockreport::Object(HeaderRe(), text, {"date", "time", "machineId", "user"});
}

std::string TKX60::ParseTitle(const std::string& text) {
  return blockreport::Object(TitleRe(), text, {"title"});
}

namespace {

// The machine prints thousands with a comma (1,000): the block without them, copied only when it
// has any. A copy of a valid block is valid, as only an ASCII character went: valid then holds
// it, so that the patterns need not check it again.
const std::string& WithoutCommas(const std::string& block, std::string& copy,
                                 std::optional<TValidUtf8Scope>& valid) {
  if (block.find(',') == std::string::npos) return block;
  copy = dev::RemoveChar(block, ',');
  if (TValidUtf8Scope::Covers(block)) valid.emplace(copy);
  return copy;
}

}  // namespace

std::string TKX60::ParseData(const std::string& block) {
  std::string copy;
  std::optional<TValidUtf8Scope> valid;
  const std::string& text = WithoutCommas(block, copy, valid);
  TRegexMatch m;
  if (!ModeRe().Match(text, m)) return "{}";
  const std::string_view mode = m.GroupView("mode");
  TJsonText out = blockreport::Writer();
  out.BeginObject().Member("mode", mode);

  if (mode != "Sodexo") {
    if (!TableRe().Match(text, m)) return out.EndObject().Take();
    out.Groups(m, {"currency"}).Key("items").BeginArray();
    out.Items(m.GroupView("isfour") == "Odrz" ? Items4Re() : Items3Re(), text);
    return out.EndArray().EndObject().Take();
  }

  // A voucher count: one line with the number of vouchers and their value, no reject column.
  if (!VoucherRe().Match(text, m)) return out.EndObject().Take();
  out.Key("items").BeginArray();
  out.GroupsObject(m, {TGroupMember::Fixed("denom", "BON"), {"fit", "count"}, "amount"});
  return out.EndArray().EndObject().Take();
}

std::string TKX60::ParseSummary(const std::string& block) {
  // The sum line carries the same thousands commas as the table; read with them, 11,350 would
  // give the amount 11.
  std::string copy;
  std::optional<TValidUtf8Scope> valid;
  const std::string& text = WithoutCommas(block, copy, valid);
  TRegexMatch m;
  if (Summary3Re().Match(text, m)) {
    return blockreport::Writer().GroupsObject(m, {"fit", "unfit", "amount"}).Take();
  }
  if (Summary2Re().Match(text, m)) {
    return blockreport::Writer()
        .GroupsObject(m, {"fit", TGroupMember::Fixed("unfit", "0"), "amount"})
        .Take();
  }
  return "{}";
}

std::string TKX60::ParseSerialNumbers(const std::string& text) {
  TJsonText out = blockreport::Writer();
  out.BeginArray();
  if (text.find("Sodexo") == std::string::npos) {
    TRegexMatch m;
    const std::string currency = SerialCurrencyRe().Match(text, m) ? m.Group("currency") : "";
    out.Objects(SerialRe(), text, {TGroupMember::Fixed("currency", currency), "denom", "serialNo"});
  } else {
    out.Objects(VoucherSerialRe(), text, {"serialNo"});
  }
  return out.EndArray().Take();
}

}  // namespace vk
