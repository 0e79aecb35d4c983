// The report objects: one counting report as a tree rooted in TCalculating, its conversion from
// and to the report document (JSON), and the few computations every other part relies on.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "model/amount.h"

namespace vk {

// Raised by the report computations; the text says which method refused and why.
class EReportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Operation direction: cash-in, cash-out, or not chosen yet.
constexpr int32_t kDirectionPayIn = 0;
constexpr int32_t kDirectionPayOut = 1;
constexpr int32_t kDirectionUnknown = -1;

// Counts and amounts stay texts as the machine printed them; they are read as numbers only
// where a computation needs them.

struct TCalculatingHeader {
  std::string machineId;
  std::string user;
  std::string time;
  std::string date;
  bool operator==(const TCalculatingHeader&) const = default;
};

struct TCalculatingTitle {
  std::string title;
  bool operator==(const TCalculatingTitle&) const = default;
};

// The machine's sum line.
struct TCalculatingSummary {
  std::string fit;
  std::string unfit;
  std::string amount;
  bool operator==(const TCalculatingSummary&) const = default;
};

// One denomination line; "BON" as denom marks a voucher line.
struct TCalculatingDenomItem : TCalculatingSummary {
  std::string denom;
  bool operator==(const TCalculatingDenomItem&) const = default;
};

struct TCalculatingSerialNo {
  std::string serialNo;
  std::string denom;
  std::string currency;
  bool operator==(const TCalculatingSerialNo&) const = default;
};

struct TCalculatingData {
  std::string mode;
  std::string currency;
  std::vector<TCalculatingDenomItem> items;

  // The value of the report: for a voucher report the amount of its last "BON" line, otherwise
  // the sum of denomination x fit. Raises EReportError "<reason> in method
  // TCalculatingData.TotalAmmount" when a number it needs cannot be read or the sum leaves the
  // range of TAmount.
  TAmount TotalAmmount() const;

  bool operator==(const TCalculatingData&) const = default;
};

// One report. Every part always exists; a new report has direction -1 and id 0.
struct TCalculating {
  int32_t direction = kDirectionUnknown;
  int32_t id = 0;  // row id of the stored report, 0 until it is stored
  TCalculatingTitle title;
  TCalculatingHeader header;
  TCalculatingData data;
  std::vector<TCalculatingSerialNo> serialNo;
  TCalculatingSummary summary;
  std::string note;  // the cashier's remark
  std::string time;  // when the report was parsed
  bool operator==(const TCalculating&) const = default;
};

// Reads a report document of either form (device or stored). Never fails: a text that is not a
// JSON object gives a default report; members it does not know are ignored; raw control
// characters inside strings are accepted, because stored remarks hold raw line breaks.
std::unique_ptr<TCalculating> ReportFromJson(std::string_view text);

// The part of a report a summary values: its direction and its data.
struct TReportFigures {
  int32_t direction = kDirectionUnknown;
  TCalculatingData data;
};

// Reads direction and data of a document exactly as ReportFromJson does (a document it cannot
// read gives the defaults), without building the rest of the report: a summary reads a million
// of them.
void ReportFiguresFromJson(std::string_view text, TReportFigures& figures);

// The stored document: compact JSON with every member present; the quotation mark, the backslash
// and every control character escaped, letters outside ASCII as themselves. "null" for a
// missing report.
std::string ReportToJson(const TCalculating* report);
inline std::string ReportToJson(const TCalculating& report) {
  return ReportToJson(&report);
}

// A JSON text with every raw control character inside its strings escaped, everything else
// unchanged: documents written before the writer escaped them become valid JSON.
std::string EscapeRawControlChars(std::string_view text);

// Whether text is a report document at all: a JSON object (raw control characters inside its
// strings allowed, as ReportFromJson allows them) with a "data" object. A text that is not
// would be read as an empty report.
bool IsReportDocument(std::string_view text);

// True when the counting mode is "Sodexo" or "Pluxee" in any letter case.
bool IsVoucherMode(const TCalculatingData& data);

// Fit notes of that denomination (compared without regard to letter case); -1 when denom is not
// a decimal integer. Raises EConvertError when a matching item's fit is not an integer.
int64_t DenomFitCount(const TCalculatingData& data, std::string_view denom);

// "wpłata", "wypłata", or "nieznana" for any other value.
std::string DirectionName(int32_t direction);

}  // namespace vk
