#include "device/ukx9.h"

#include <utility>

#include "device/block_report.h"
#include "device/regex.h"

namespace vk {

namespace {

constexpr const char* kSeparator = "--------------------------------";  // 32 dashes

const TRegex& ItemsRe() {
  static const TRegex re(R"re((?<denom>\d+)\s+(?<fit>\d+)\s+(?<amount>\d+))re", TRegex::roDefault,
                         "KX-9 items");
  return re;
}

const TRegex& CurrencyRe() {
  static const TRegex re(R"re(\s*WALUTA\s*:\s*(?<currency>[A-Z]{3})\s*)re", TRegex::roDefault,
                         "KX-9 currency");
  return re;
}

const TRegex& DateTimeRe() {
  static const TRegex re(R"re((?<date>\d{2}-\d{2}-\d{4})\s*(?<time>\d{2}:\d{2}:\d{2}))re",
                         TRegex::roDefault, "KX-9 date and time");
  return re;
}

}  // namespace

void TKX9::registerSections() {
  FSectionTag.emplace("NOMINAL", stData);
  RegisterCompactParser(stHeader, &TKX9::ParseHeader);
  RegisterCompactParser(stData, &TKX9::ParseData);
}

std::string TKX9::LoadData(const std::string& devProtocolData) {
  // The header is not cut out as a block: it is read from the whole text once a table was found,
  // and its currency is the table's.
  return DispatchBlocks(
      devProtocolData, kSeparator, &blockreport::kCleanUp,
      [this, &devProtocolData](TSectionResults& results) {
        const std::string* data = results.Find(stData);
        if (!data || data->empty() || data->front() != '{') return;
        // A valid text (nearly every one) is read where it is.
        std::string repaired;
        if (!IsValidUtf8(devProtocolData)) {
          repaired = MakeValidUtf8(devProtocolData);
        }
        const std::string& text = repaired.empty() ? devProtocolData : repaired;
        const TValidUtf8Scope valid(text);
        TRegexMatch m;
        const std::string currency = CurrencyRe().Match(text, m) ? m.Group("currency") : "";
        // ParseData leaves the currency empty at the start of its object;
        // anything else goes through the JSON library.
        constexpr std::string_view kEmptyCurrency = R"({"currency":"")";
        std::string updated;
        if (data->compare(0, kEmptyCurrency.size(), kEmptyCurrency) == 0) {
          // The object is left open: the rest of data closes it.
          updated = blockreport::Writer().BeginObject().Member("currency", currency).Take();
          updated.append(*data, kEmptyCurrency.size());
        } else {
          TJsonDocument object = TJsonDocument::parse(*data);
          object["currency"] = currency;
          updated = SerializeDocument(object);
        }
        // data points into results: done with it before anything is added.
        // Both texts are written by this model's own writers.
        results.Put(stData, std::move(updated), true);
        std::string header;
        FCmdHnd->Execute(stHeader, text, header);
        results.Put(stHeader, std::move(header), true);
      });
}

std::vector<std::string> TKX9::CleanText(const std::vector<std::string>& lines) {
  return dev::CleanLines(lines, &blockreport::CleanMarks);
}

std::string TKX9::ParseData(const std::string& text) {
  TJsonText out = blockreport::Writer();
  out.BeginObject().Member("currency", "").Member("mode", "MANUAL").Key("items").BeginArray();
  out.Items(ItemsRe(), text);
  return out.EndArray().EndObject().Take();
}

// The model prints neither machine nor operator number.
std::string TKX9::ParseHeader(const std::string& text) {
  TJsonText out = blockreport::Writer();
  out.BeginObject();
  TRegexMatch m;
  if (CurrencyRe().Match(text, m)) out.Groups(m, {"currency"});
  if (DateTimeRe().Match(text, m)) out.Groups(m, {"date", "time"});
  return out.Member("machineId", "BRAK").Member("user", "BRAK").EndObject().Take();
}

}  // namespace vk
