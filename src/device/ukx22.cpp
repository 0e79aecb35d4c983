/*
 * Turns the text of one counting report into a JSON document, for three counting modes: banknotes,
 * DINO vouchers and Pluxee vouchers. LoadData cleans the text, sets the mode flags, refuses a
 * report with no known mode or with a voucher type that is switched off, and then hands the text
 * to the section parsers. Those parsers read the flags, so the flags must be set before dispatch.
 * The data and serial number parsers also leave their results in members that LoadData logs
 * afterwards. For Pluxee, a depth-first search decides how many vouchers of each value agree with
 * the printed totals, and the serial number list is cut to that.
 */
#include "device/ukx22.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>
#include <vector>

#include "base/ascii_case.h"
#include "base/format.h"
#include "base/log.h"
#include "device/json_text.h"
#include "device/line_report.h"
#include "device/regex.h"
#include "model/amount.h"

namespace vk {

namespace {

// Also sets the output order: AddBanknoteItems walks this array, so items come out by rising value
// whatever the order of the string keys in the map.
constexpr int32_t kBanknoteDenoms[] = {10, 20, 50, 100, 200, 500};
// The search order of the Pluxee budget: largest value first.
constexpr int64_t kVoucherDenoms[] = {100, 50, 20, 10};

bool IsBanknoteDenom(int32_t value) {
  return std::find(std::begin(kBanknoteDenoms), std::end(kBanknoteDenoms), value) !=
         std::end(kBanknoteDenoms);
}

// The index is the one used by the observed and chosen arrays of the budget search. A value
// outside the list gives -1, which the caller must test before indexing.
int VoucherDenomIndex(int32_t value) {
  for (int i = 0; i < 4; ++i) {
    if (kVoucherDenoms[i] == value) return i;
  }
  return -1;
}

// A voucher number has 30 digits: 31010, three digits of value, then 22 more. The look-around
// assertions keep a 30-digit stretch inside a longer run from matching. Counting and output both
// use this pattern, so they work on the same set of numbers.
const TRegex& PluxeeNumberRegex() {
  static const TRegex re(R"((?<!\d)31010(?<denomCode>\d{3})\d{22}(?!\d))", TRegex::roDefault,
                         "KX-22 Pluxee voucher number");
  return re;
}

// Matching ignores case, so the three letters may be printed in lower case; CurrencyOf raises them
// to upper case.
const TRegex& CurrencyRegex() {
  static const TRegex re(R"(Waluta\s*:\s*(?<currency>[A-Z]{3}))", TRegex::roCaseless,
                         "KX-22 currency");
  return re;
}

// Takes the first currency label in the text and falls back to PLN when there is none.
std::string CurrencyOf(const std::string& text) {
  TRegexMatch m;
  return CurrencyRegex().Match(text, m) ? UpperAscii(m.Group("currency")) : "PLN";
}

// The DINO code digit (the fourth digit of the number) names the voucher's value.
std::string DinoDenom(char code) {
  // An unknown code still yields a voucher, under the general name BON, instead of dropping its
  // number. For example, a number starting with 9803 is worth 50.
  switch (code) {
    case '1':
      return "10";
    case '2':
      return "20";
    case '3':
      return "50";
    case '4':
      return "100";
    default:
      return "BON";
  }
}

// Depth-first search for the Pluxee budget. Subtrees that cannot hold a solution are cut off
// before they are walked, so the first solution is the one the plain search finds, but a text
// with hundreds of vouchers of every value does not make the search run for minutes.
class TBudgetSearch {
 public:
  explicit TBudgetSearch(const std::array<int64_t, 4>& observed) : FObserved(observed) {}

  // Decides how many vouchers of the value at this level to take, then leaves the rest to the next
  // level. Trying the highest number first makes the result favour large values. With one 100, two
  // 50 and one 20 observed, a count of 2 and a total of 100, taking the 100 leaves one voucher
  // worth 0, which is cut off; taking none leads to two 50.
  bool Run(int level, int64_t count, int64_t total) {
    if (level == 4) return count == 0 && total == 0;
    if (!CanReach(level, count, total)) return false;
    const int64_t d = kVoucherDenoms[level];
    for (int64_t n = std::min(FObserved[level], count); n >= 0; --n) {
      if (d * n > total) continue;
      if (Run(level + 1, count - n, total - d * n)) {
        // Written only on the way back from a full solution, so failed branches leave no trace in
        // FChosen.
        FChosen[level] = n;
        return true;
      }
    }
    return false;
  }

  const std::array<int64_t, 4>& Chosen() const { return FChosen; }

 private:
  // Necessary conditions for count vouchers of the denominations from level on to make up
  // total: enough vouchers, total within the least and the most those vouchers can give, and a
  // multiple of what all of them share.
  bool CanReach(int level, int64_t count, int64_t total) const {
    if (count < 0 || total < 0) return false;
    int64_t available = 0;
    int64_t common = 0;
    for (int i = level; i < 4; ++i) {
      available += FObserved[i];
      // The gcd of 0 and a number is that number, so the first pass just takes over the
      // denomination. Run calls this with level below 4, so the loop runs at least once and the
      // divisor below is not zero.
      common = std::gcd(common, kVoucherDenoms[i]);
    }
    if (count > available || total % common != 0) return false;
    // The most is found by filling the count from the largest value down, the least by filling it
    // from the smallest up. With one 100, two 50 and one 20, two vouchers give from 70 to 150.
    int64_t most = 0;
    int64_t left = count;
    for (int i = level; i < 4 && left > 0; ++i) {
      const int64_t n = std::min(FObserved[i], left);
      most += n * kVoucherDenoms[i];
      left -= n;
    }
    int64_t least = 0;
    left = count;
    for (int i = 3; i >= level && left > 0; --i) {
      const int64_t n = std::min(FObserved[i], left);
      least += n * kVoucherDenoms[i];
      left -= n;
    }
    return total >= least && total <= most;
  }

  std::array<int64_t, 4> FObserved;
  std::array<int64_t, 4> FChosen{};
};

}  // namespace

std::unique_ptr<TDevController> MakeKX22Controller(const std::string& port, bool asTask, bool dino,
                                                   bool pluxee) {
  return TDevController::Make<TKX22>(port, asTask, dino, pluxee);
}

void TKX22::registerSections() {
  RegisterCompactParser<TKX22>(stHeader, &TKX22::ParseHeader);
  RegisterCompactParser<TKX22>(stTitle, &TKX22::ParseTitle);
  RegisterCompactParser<TKX22>(stData, &TKX22::ParseData);
  RegisterCompactParser<TKX22>(stSummary, &TKX22::ParseSummary);
  RegisterCompactParser<TKX22>(stSerialNo, &TKX22::ParseSerialNumbers);
}

// Dropping commas joins grouped digits, so 1,000 is read as the single number 1000 by the patterns
// and the digit scan.
std::string TKX22::CleanText(std::string_view text) {
  return dev::RemoveChar(linereport::RemoveControlChars(text), ',');
}

bool TKX22::IsStandardReport(const std::string& text) {
  static const TRegex re(R"(Tryb\s*liczenia\s*:\s*Autowaluta)", TRegex::roCaseless,
                         "KX-22 standard mode");
  return re.IsMatch(text);
}

bool TKX22::IsDinoReport(const std::string& text) {
  static const TRegex re(R"(Tryb\s*liczenia\s*:\s*DINO)", TRegex::roCaseless, "KX-22 DINO mode");
  return re.IsMatch(text);
}

// Either name selects the same mode; the output uses Pluxee for both.
bool TKX22::IsPluxeeReport(const std::string& text) {
  static const TRegex re(R"(Tryb\s*liczenia\s*:\s*(Sodexo|Pluxee))", TRegex::roCaseless,
                         "KX-22 Pluxee mode");
  return re.IsMatch(text);
}

std::string TKX22::LoadData(const std::string& devProtocolData) {
  const std::string text = CleanText(devProtocolData);

  // The section parsers choose their patterns and labels by these flags, and each call sets all
  // three anew, so nothing carries over from the previous report.
  FCurrentReportIsStandard = IsStandardReport(text);
  FCurrentReportIsDino = IsDinoReport(text);
  FCurrentReportIsPluxee = IsPluxeeReport(text);
  if (!FCurrentReportIsStandard && !FCurrentReportIsDino && !FCurrentReportIsPluxee) {
    throw std::runtime_error(kKx22NoModeMessage);
  }
  if (FCurrentReportIsDino && !FDinoVouchersEnabled) {
    throw std::runtime_error(kKx22DinoDisabledMessage);
  }
  if (FCurrentReportIsPluxee && !FPluxeeVouchersEnabled) {
    throw std::runtime_error(kKx22PluxeeDisabledMessage);
  }

  std::string document = DispatchWholeText(text);
  // Has to follow the dispatch, during which ParseData and ParseSerialNumbers fill in the two
  // logged members.
  AddPeerLog(llInfo, "TKX22.LoadData", "parsed denominations: %s, serial numbers: %d",
             {FLastItemsText, FLastSerialNumberCount});
  return document;
}

// Looks for a count and an amount with nothing but white space around them, such as 12 350.50.
// Callers must test found before using the other fields.
TKX22::TVoucherTotals TKX22::ReadVoucherTotals(const std::string& text) {
  static const TRegex re(R"(^\s*(?<fit>\d+)\s+(?<amount>\d+(?:\.\d+)?)\s*$)", TRegex::roDefault,
                         "KX-22 voucher totals");
  TVoucherTotals totals;
  TRegexMatch m;
  if (!re.Match(text, m)) return totals;
  totals.count = StrToInt(m.Group("fit"));
  // Kept as printed: ParseSummary writes these digits unchanged, while the item and the budget use
  // the rounded value.
  totals.amount = m.Group("amount");
  totals.found = true;
  return totals;
}

// Accepts a line when its first three numbers are a known denomination, a count and their product.
// For 100 x 5 = 500 the runs are 100, 5 and 500, so 100 gets count 5. The product check keeps out
// lines that merely begin with a denomination, and a misprinted line is left out rather than
// trusted.
TKX22::TDenomCounts TKX22::CountDenominations(const std::string& text) {
  TDenomCounts counts;
  for (const std::string& line : dev::SplitLines(text)) {
    // The first three runs of digits; \d is ASCII digits only in the patterns as well.
    std::string_view runs[3];
    int found = 0;
    const std::string_view view(line);
    for (size_t i = 0; i < view.size() && found < 3;) {
      if (view[i] < '0' || view[i] > '9') {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < view.size() && view[end] >= '0' && view[end] <= '9') ++end;
      runs[found++] = view.substr(i, end - i);
      i = end;
    }
    // A serial number line such as 100 AB1234567 has just two runs and drops out here.
    if (found < 3) continue;
    const int32_t denom = StrToInt(runs[0]);
    if (!IsBanknoteDenom(denom)) continue;
    const int32_t count = StrToInt(runs[1]);
    const int32_t amount = StrToInt(runs[2]);
    // In 64 bits, so that a huge count cannot wrap round to a matching amount.
    if (static_cast<int64_t>(amount) == static_cast<int64_t>(denom) * count) {
      // A later valid line for the same denomination replaces the earlier count; the two are not
      // added.
      counts[std::to_string(denom)] = count;
    }
  }
  return counts;
}

// Returns an empty map when no combination fits, and also when count and total are both zero.
// Values with no voucher chosen get no entry.
TKX22::TDenomCounts TKX22::SearchPluxeeBudget(const std::array<int64_t, 4>& observed, int64_t count,
                                              int64_t total) {
  TBudgetSearch search(observed);
  TDenomCounts budget;
  if (!search.Run(0, count, total)) return budget;
  for (int i = 0; i < 4; ++i) {
    if (search.Chosen()[i] >= 1) {
      budget[std::to_string(kVoucherDenoms[i])] = static_cast<int32_t>(search.Chosen()[i]);
    }
  }
  return budget;
}

// Counts the distinct numbers of each value, then asks which of them the totals can cover. With
// two numbers of 100 and one of 50, a count of 2 and a total of 150 give one 100 and one 50.
TKX22::TDenomCounts TKX22::PluxeeDenominationBudget(const std::string& text, int32_t count,
                                                    int32_t total) {
  std::array<int64_t, 4> observed{};
  std::set<std::string> seen;
  for (const TRegexMatch& match : PluxeeNumberRegex().MatchAll(text)) {
    // A repeated number must count once here, as ParseSerialNumbers also lists it at most once.
    if (!seen.insert(match.Group(0)).second) continue;
    const int index = VoucherDenomIndex(StrToInt(match.Group("denomCode")));
    if (index >= 0) ++observed[index];
  }
  return SearchPluxeeBudget(observed, count, total);
}

// Rounds halves to the even neighbour: 12.5 gives 12, 13.5 gives 14 and 12.51 gives 13. Signs, an
// empty whole part and a point without digits after it raise EConvertError.
int32_t TKX22::RoundVoucherAmount(const std::string& amount) {
  // Rounded on the printed digits rather than through a double, so that a value just below a
  // half is never taken for one.
  const size_t point = amount.find('.');
  std::string whole = amount.substr(0, point);
  const std::string fraction = point == std::string::npos ? "" : amount.substr(point + 1);
  const auto isDigits = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || !isDigits(whole) || !isDigits(fraction) ||
      (point != std::string::npos && fraction.empty())) {
    throw EConvertError(Format("'%s' is not a valid floating point value", {amount}));
  }
  bool up = false;
  if (!fraction.empty()) {
    if (fraction[0] > '5') {
      up = true;
    } else if (fraction[0] == '5') {
      const bool moreThanHalf = fraction.find_first_not_of('0', 1) != std::string::npos;
      up = moreThanHalf || (whole.back() - '0') % 2 == 1;
    }
  }
  if (up) {
    // Adds one to the decimal string by hand. In 129 the 9 turns to 0 and the 2 to 3, giving 130;
    // in 99 the carry runs off the front, so a 1 is put there, giving 100.
    size_t i = whole.size();
    while (i > 0 && whole[i - 1] == '9') whole[--i] = '0';
    if (i == 0) {
      whole.insert(whole.begin(), '1');
    } else {
      ++whole[i - 1];
    }
  }
  const auto value = TryStrToInt(whole);
  if (!value) throw EConvertError(Format("'%s' is not a valid integer value", {amount}));
  return *value;
}

// In the first label, one arbitrary character or none may stand in place of the non-ASCII Polish
// letter.
std::string TKX22::ParseHeader(const std::string& text) {
  // clang-format off
  static const linereport::THeaderParser header("KX-22", linereport::kIsoDateTime, {
    // member     in log entries     labels                                   empty
    {"machineId", "machine number",  R"(Nr\s*urz.?dzenia|Machine\s*ID|Device\s*ID)", true},
    {"user",      "operator number", linereport::kOperatorLabels,              true},
  });
  // clang-format on
  return header.Parse(text);
}

std::string TKX22::ParseTitle(const std::string&) {
  return linereport::TitleObject(DocumentTitle());
}

// The voucher modes replace the printed currency with their own name. A Pluxee report becomes a
// single BON item holding the whole count and the rounded amount, or an empty list without totals;
// the other modes get one item per denomination.
std::string TKX22::ParseData(const std::string& text) {
  std::string currency = CurrencyOf(text);
  std::string mode;  // empty: no mode flag set
  if (FCurrentReportIsStandard) {
    mode = "Autowaluta";
  } else if (FCurrentReportIsDino) {
    currency = "DINO";
    mode = "Dino bon";
  } else if (FCurrentReportIsPluxee) {
    currency = "PLUXEE";
    mode = "Pluxee";
  }
  TJsonText items = linereport::Writer();
  items.BeginArray();
  if (FCurrentReportIsPluxee) {
    const TVoucherTotals totals = ReadVoucherTotals(text);
    if (totals.found) {
      items.Item("BON", std::to_string(totals.count), "0",
                 std::to_string(RoundVoucherAmount(totals.amount)));
    }
  } else {
    AddBanknoteItems(text, items);
  }
  FLastItemsText = items.EndArray().Take();

  TJsonText result = linereport::Writer();
  result.BeginObject().Member("currency", currency);
  if (!mode.empty()) result.Member("mode", mode);
  // The items are already JSON text, so they are inserted raw.
  return result.Key("items").Raw(FLastItemsText).EndObject().Take();
}

void TKX22::AddBanknoteItems(const std::string& text, TJsonText& items) {
  // Looser than the pattern in ParseSummary: other text may stand between the numbers and after
  // them, as long as it stays on one line.
  static const TRegex sumLine(R"(^\s*Suma[^\d\r\n]+(?<fit>\d+)[^\d\r\n]+(?<amount>\d+)[^\r\n]*$)",
                              TRegex::roCaseless, "KX-22 sum line");

  TDenomCounts counts = CountDenominations(text);
  int64_t notes = 0;
  int64_t value = 0;
  for (const auto& [denom, count] : counts) {
    notes += count;
    value += static_cast<int64_t>(std::stoi(denom)) * count;
  }
  // A table line the machine printed badly is restored from the sum line when the notes and the
  // value it lacks fit one denomination.
  TRegexMatch m;
  if (sumLine.Match(text, m)) {
    // With 100 x 5 and 50 x 2 read, there are 7 notes worth 600. A sum line of 10 notes and 660
    // lacks 3 notes worth 60, so 20 x 3 is added. If 2 notes worth 150 were lacking, 75 is no
    // denomination and nothing is added.
    const int64_t missing = StrToInt(m.Group("fit")) - notes;
    if (missing > 0) {
      const int64_t rest = StrToInt(m.Group("amount")) - value;
      // The limit of 500 is tested before the cast, so the quotient is known to fit 32 bits.
      if (rest > 0 && rest % missing == 0 && rest / missing <= 500 &&
          IsBanknoteDenom(static_cast<int32_t>(rest / missing))) {
        counts[std::to_string(rest / missing)] = static_cast<int32_t>(missing);
      }
    }
  }
  for (int32_t denom : kBanknoteDenoms) {
    const auto it = counts.find(std::to_string(denom));
    if (it == counts.end()) continue;
    items.Item(it->first, std::to_string(it->second), "0",
               std::to_string(static_cast<int64_t>(denom) * it->second));
  }
}

// A Pluxee report without readable totals falls through to the sum line used by the other modes.
std::string TKX22::ParseSummary(const std::string& text) {
  static const TRegex sumLine(R"(^\s*Suma\s+(?<fit>\d+)\s+(?<amount>\d+)\s*$)", TRegex::roCaseless,
                              "KX-22 summary");
  if (FCurrentReportIsPluxee) {
    const TVoucherTotals totals = ReadVoucherTotals(text);
    if (totals.found) {
      return linereport::Writer()
          .BeginObject()
          .Member("fit", std::to_string(totals.count))
          .Member("unfit", "0")
          .Member("amount", totals.amount)
          .EndObject()
          .Take();
    }
  }
  return linereport::Object(sumLine, text, {"fit", TGroupMember::Fixed("unfit", "0"), "amount"});
}

std::string TKX22::ParseSerialNumbers(const std::string& text) {
  static const TRegex banknote(
      R"(^\s*(?<denom>10|20|50|100|200|500)\s+(?<serialNo>[A-Z]{1,3}\d{6,10})\s*$)",
      TRegex::roDefault, "KX-22 banknote serial number");
  static const TRegex dino(R"((?<!\d)980(?<denomCode>\d)\d{9}(?!\d))", TRegex::roDefault,
                           "KX-22 DINO voucher number");

  const std::string currency = CurrencyOf(text);
  TJsonText result = linereport::Writer();
  result.BeginArray();
  // Reset for each report, as LoadData logs the count of the current one.
  FLastSerialNumberCount = 0;
  // A number printed twice is one voucher or note; the repeat is skipped whether or not the
  // first one was taken.
  std::set<std::string> seen;
  if (FCurrentReportIsPluxee) {
    // Without totals the search runs for zero vouchers, the budget is empty and no Pluxee number
    // is listed.
    const TVoucherTotals totals = ReadVoucherTotals(text);
    TDenomCounts budget = totals.found ? PluxeeDenominationBudget(text, totals.count,
                                                                  RoundVoucherAmount(totals.amount))
                                       : PluxeeDenominationBudget(text, 0, 0);
    for (const TRegexMatch& match : PluxeeNumberRegex().MatchAll(text)) {
      std::string number = match.Group(0);
      if (!seen.insert(number).second) continue;
      // The conversion drops leading zeros, so code 050 becomes 50 and matches the budget key.
      const std::string denom = std::to_string(StrToInt(match.Group("denomCode")));
      const auto it = budget.find(denom);
      if (it == budget.end() || it->second <= 0) continue;
      // Each listed number uses up one unit of its value, in printed order. Once a value is used
      // up, its further numbers are left out, which keeps the list within the printed count and
      // total.
      --it->second;
      result.SerialNo("PLUXEE", denom, number);
      ++FLastSerialNumberCount;
    }
  } else if (FCurrentReportIsStandard) {
    for (const TRegexMatch& match : banknote.MatchAll(text)) {
      // The match takes in the white space around the line (up to the end of the text after
      // the last line), so the line is compared without it.
      if (!seen.insert(dev::Trim(match.Group(0))).second) continue;
      result.SerialNo(currency, match.Group("denom"), match.Group("serialNo"));
      ++FLastSerialNumberCount;
    }
  } else if (FCurrentReportIsDino) {
    for (const TRegexMatch& match : dino.MatchAll(text)) {
      std::string number = match.Group(0);
      if (!seen.insert(number).second) continue;
      result.SerialNo("DINO", DinoDenom(match.Group("denomCode")[0]), number);
      ++FLastSerialNumberCount;
    }
  }
  return result.EndArray().Take();
}

}  // namespace vk
