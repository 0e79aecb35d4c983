// The line-report family (KX-36, KX-20, KX-7, KX-12, KX-22): reports recognised line by line over
// the whole text; the text helpers and the header parser its models share.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/json_text.h"
#include "device/regex.h"

namespace vk {

namespace linereport {

// The escapes of the family's documents.
inline constexpr TJsonEscapes kEscapes = TJsonEscapes::Unicode;
inline TJsonText Writer() {
  return TJsonText(kEscapes);
}
// The match of re in text as one object of the members, "{}" without a match.
inline std::string Object(const TRegex& re, std::string_view text, TGroupMembers members) {
  return MatchObject(re, text, members, kEscapes);
}
// The "title" section of a model whose report prints none.
std::string TitleObject(std::string_view title);

// Keeps TAB, LF, CR and every character from the blank on; every other control character, NUL
// included, is dropped. Bytes that are not valid UTF-8 become U+FFFD first, so that a damaged
// transmission is still matched as far as it can be instead of failing every pattern.
std::string RemoveControlChars(std::string_view text);

// Date and time as most models print them: "2024-03-05 14:07:09".
inline constexpr const char* kIsoDateTime =
    R"((?<date>\d{4}-\d{2}-\d{2})\s+(?<time>\d{2}:\d{2}:\d{2}))";
// The labels of the operator number, the same on every model that prints one.
inline constexpr const char* kOperatorLabels =
    R"(Nr\s*u.?ytkownika|Nr\s*operatora|User\s*ID|Operator\s*ID)";

// A row of a model's header table: a value printed behind one of several labels on a line of
// its own ("Nr operatora: 7").
struct THeaderLabel {
  const char* key;     // the member it fills
  const char* what;    // the pattern's name in log entries, after the model's
  const char* labels;  // alternatives of a pattern, matched without regard to case; null: the
                       // model prints no such value
  bool mayBeEmpty;     // an empty value is allowed and gives "BRAK"; otherwise the value has at
                       // least one character and is kept as it stands, trimmed
};

// The header of a line model: "date" and "time" where its date pattern matches (groups "date"
// and "time", or "year", "month" and "day" for a machine that prints the date its own way,
// written year-month-day), then a member per row of its table, "BRAK" where the label is missing.
class THeaderParser {
 public:
  THeaderParser(std::string_view model, const char* dateTime,
                std::initializer_list<THeaderLabel> rows);
  std::string Parse(std::string_view text) const;

 private:
  struct TRow {
    const char* key;
    std::unique_ptr<TRegex> re;  // null: always "BRAK"
    bool mayBeEmpty;
  };
  TRegex FDateTime;
  int FDate;  // group numbers in FDateTime, -1 when absent
  int FYear;
  int FMonth;
  int FDay;
  int FTime;
  std::vector<TRow> FRows;
};

}  // namespace linereport

}  // namespace vk
