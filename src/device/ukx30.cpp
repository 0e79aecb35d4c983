/*
 * Turns a KX-30 report into one result per section. LoadData has the text cut at separator lines
 * and cleaned, the registered tags tell which section a block belongs to, and that section's
 * parser reads it. Only the header pattern is the model's own; separator, tags, cleaning and the
 * other four sections come from the shared block-report helpers.
 */
#include "device/ukx30.h"

#include "device/block_report.h"

namespace vk {

namespace {

const TRegex& HeaderRe() {
  // Exactly six characters must stand between date and time, and the date, machine and operator
  // lines must follow in this order, or nothing matches.
  static const TRegex re(
      R"re(Data\s:\s?(?<date>\d{4}-\d{2}-\d{2}).{6}(?<time>\d{2}:\d{2}:\d{2})\s+Nr urzadzenia\s*:\s?(?<machineId>.*$)\s+Nr uzytkownika\s*:\s?(?<user>.*$))re",
      TRegex::roDefault, "KX-30 header");
  return re;
}

}  // namespace

void TKX30::registerSections() {
  blockreport::AddSectionTags(FSectionTag);
  RegisterCompactParser(stHeader, &TKX30::ParseHeader);
  RegisterCompactParser(stTitle, &TKX30::ParseTitle);
  RegisterCompactParser(stData, &TKX30::ParseData);
  RegisterCompactParser(stSummary, &TKX30::ParseSummary);
  RegisterCompactParser(stSerialNo, &TKX30::ParseSerialNumbers);
}

std::string TKX30::LoadData(const std::string& devProtocolData) {
  return DispatchBlocks(devProtocolData, blockreport::kSeparator, &blockreport::kCleanUp);
}

std::vector<std::string> TKX30::CleanText(const std::vector<std::string>& lines) {
  return dev::CleanLines(lines, &blockreport::CleanMarks);
}

std::string TKX30::ParseHeader(const std::string& text) {
  return blockreport::Object(HeaderRe(), text, {"date", "time", "machineId", "user"});
}

std::string TKX30::ParseTitle(const std::string& text) {
  return blockreport::ParseTitle(text);
}
std::string TKX30::ParseData(const std::string& text) {
  return blockreport::ParseData(text, true);
}
std::string TKX30::ParseSummary(const std::string& text) {
  return blockreport::ParseSummary(text);
}
std::string TKX30::ParseSerialNumbers(const std::string& text) {
  return blockreport::ParseSerialNumbers(text);
}

}  // namespace vk
