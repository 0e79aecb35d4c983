#include "model/calculating.h"

#include "base/ascii_case.h"
#include "base/format.h"

namespace vk {

namespace {

TAmount ComputeTotal(const TCalculatingData& data) {
  if (IsVoucherMode(data)) {
    // The voucher line carries the value of the whole run; should a report hold more than one,
    // the last one stands, they are not added up.
    TAmount result;
    for (const auto& item : data.items) {
      if (item.denom == "BON") result = StrToAmount(item.amount);
    }
    return result;
  }
  // 64-bit products: a large run of high denominations passes 2^31 easily.
  int64_t units = 0;
  for (const auto& item : data.items) {
    const int64_t product = static_cast<int64_t>(StrToInt(item.denom)) * StrToInt(item.fit);
    if (__builtin_add_overflow(units, product, &units)) {
      throw EConvertError("the sum of the items is out of the range of an amount");
    }
  }
  return TAmount::FromUnits(units);
}

}  // namespace

TAmount TCalculatingData::TotalAmmount() const {
  try {
    return ComputeTotal(*this);
  } catch (const std::exception& e) {
    throw EReportError(Format("%s in method %s", {e.what(), "TCalculatingData.TotalAmmount"}));
  }
}

bool IsVoucherMode(const TCalculatingData& data) {
  return EqualsNoCaseAscii(data.mode, "Sodexo") || EqualsNoCaseAscii(data.mode, "Pluxee");
}

int64_t DenomFitCount(const TCalculatingData& data, std::string_view denom) {
  if (!TryStrToInt(denom)) return -1;
  int64_t count = 0;
  for (const auto& item : data.items) {
    if (EqualsNoCaseAscii(item.denom, denom)) count += StrToInt(item.fit);
  }
  return count;
}

std::string DirectionName(int32_t direction) {
  switch (direction) {
    case kDirectionPayIn:
      return "wpłata";
    case kDirectionPayOut:
      return "wypłata";
    default:
      return "nieznana";
  }
}

}  // namespace vk
