#include "device/block_report.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace vk {

namespace {

const TRegex& TitleRe() {
  static const TRegex re(R"re(\-{6}\s+(?<title>.+)\s+\-{6})re", TRegex::roDefault, "KX-30 title");
  return re;
}

const TRegex& DataRe() {
  static const TRegex re(
      R"re(.*Waluta\s*:\s*(?<currency>\S+)\s*Tryb\s*liczenia\s*:\s*(?<mode>.*\S))re",
      TRegex::roDefault, "KX-30 data");
  return re;
}

const TRegex& Items4Re() {
  static const TRegex re(
      R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+)\s*)re",
      TRegex::roDefault, "KX-30 items");
  return re;
}

const TRegex& Items3Re() {
  static const TRegex re(R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<amount>\d+)\s*)re",
                         TRegex::roDefault, "KX-14 items");
  return re;
}

const TRegex& SummaryRe() {
  static const TRegex re(R"re(Suma\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+))re",
                         TRegex::roDefault, "KX-30 summary");
  return re;
}

const TRegex& SerialRe() {
  static const TRegex re(R"re((?<currency>\S{3})\s(?<denom>\d{1,3})\s+(?<serialNo>\S+))re",
                         TRegex::roDefault, "KX-30 serial numbers");
  return re;
}

}  // namespace

namespace blockreport {

void AddSectionTags(std::map<std::string, TSectionType>& tags) {
  tags.emplace("Nr urzadzenia:", stHeader);
  tags.emplace("------ ", stTitle);
  tags.emplace("Waluta:", stData);
  tags.emplace("Suma", stSummary);
  tags.emplace("Nominal", stSerialNo);
}

std::string CleanMarks(std::string joinedLines) {
  // Most reports carry no mark at all: they are handed on untouched. The marks go one after the
  // other, as a mark may appear only once another is gone.
  const bool marked = std::any_of(joinedLines.begin(), joinedLines.end(),
                                  [](char c) { return c == '[' || c == 'V'; });
  if (!marked) return joinedLines;
  std::string text = std::move(joinedLines);
  using namespace std::string_view_literals;
  for (std::string_view mark : {"[LF]"sv, "[CR]"sv, "V1.00"sv, "[255]"sv})
    dev::ReplaceAllIn(text, mark, "");
  return text;
}

std::string ParseTitle(const std::string& text) {
  TRegexMatch m;
  if (!TitleRe().Match(text, m)) return "{}";
  return Writer()
      .BeginObject()
      .Member("title", dev::TrimView(m.GroupView("title")))
      .EndObject()
      .Take();
}

std::string ParseData(const std::string& text, bool withUnfit) {
  TRegexMatch m;
  if (!DataRe().Match(text, m)) return "{}";
  TJsonText out = Writer();
  out.BeginObject().Groups(m, {"currency", "mode"}).Key("items").BeginArray();
  out.Items(withUnfit ? Items4Re() : Items3Re(), text);
  return out.EndArray().EndObject().Take();
}

std::string ParseSummary(const std::string& text) {
  return Object(SummaryRe(), text, {"fit", "unfit", "amount"});
}

std::string ParseSerialNumbers(const std::string& text) {
  TJsonText out = Writer();
  out.BeginArray();
  SerialRe().ForEachMatch(text, [&out](const TRegexMatch& m) {
    out.GroupsObject(m, {"currency", "denom", "serialNo"});
  });
  return out.EndArray().Take();
}

}  // namespace blockreport

}  // namespace vk
