/*
 * Turns a KX-14 report into JSON sections by cutting it into blocks at a separator and sending
 * them to the registered section parsers. Only the header pattern is specific to this model; the
 * title, table, summary and serial numbers go to the shared blockreport functions, so a change
 * there also reaches this model.
 */
#include "device/ukx14.h"

#include "device/block_report.h"

namespace vk {

namespace {

// The fields must follow in this order, with exactly six characters between date and time; if one
// label is missing, the whole header fails to match. The pattern is built on the first call and
// shared afterwards.
const TRegex& HeaderRe() {
  static const TRegex re(
      R"re(Data\s:\s?(?<date>\d{4}-\d{2}-\d{2}).{6}(?<time>\d{2}:\d{2}:\d{2})\s+Uzytkownik\s*\s?(?<userName>.*$)\s+Nr urzadzenia\s*:\s?(?<machineId>.*$)\s+Nr uzytkownika\s*:\s?(?<user>.*$))re",
      TRegex::roDefault, "KX-14 header");
  return re;
}

}  // namespace

void TKX14::registerSections() {
  // The section tags belong to the block layout, so they come from blockreport too.
  blockreport::AddSectionTags(FSectionTag);
  RegisterCompactParser(stHeader, &TKX14::ParseHeader);
  RegisterCompactParser(stTitle, &TKX14::ParseTitle);
  RegisterCompactParser(stData, &TKX14::ParseData);
  RegisterCompactParser(stSummary, &TKX14::ParseSummary);
  RegisterCompactParser(stSerialNo, &TKX14::ParseSerialNumbers);
}

std::string TKX14::LoadData(const std::string& devProtocolData) {
  return DispatchBlocks(devProtocolData, blockreport::kSeparator, &blockreport::kCleanUp);
}

std::vector<std::string> TKX14::CleanText(const std::vector<std::string>& lines) {
  return dev::CleanLines(lines, &blockreport::CleanMarks);
}

// The operator's name takes part in the match but the document keeps the numbers only.
std::string TKX14::ParseHeader(const std::string& text) {
  return blockreport::Object(HeaderRe(), text, {"date", "time", "machineId", "user"});
}

std::string TKX14::ParseTitle(const std::string& text) {
  return blockreport::ParseTitle(text);
}
std::string TKX14::ParseData(const std::string& text) {
  return blockreport::ParseData(text, false);
}
std::string TKX14::ParseSummary(const std::string& text) {
  return blockreport::ParseSummary(text);
}
std::string TKX14::ParseSerialNumbers(const std::string& text) {
  return blockreport::ParseSerialNumbers(text);
}

}  // namespace vk
