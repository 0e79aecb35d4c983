// Report objects for tests and benchmarks, built in code: a denomination line, a banknote
// report, a voucher report and a suspect-list entry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "model/calculating.h"
#include "storage/suspect_list.h"

namespace vk::test {

inline TCalculatingDenomItem DenomItem(std::string denom, std::string fit, std::string unfit = "0",
                                       std::string amount = "") {
  TCalculatingDenomItem item;
  item.denom = std::move(denom);
  item.fit = std::move(fit);
  item.unfit = std::move(unfit);
  item.amount = std::move(amount);
  return item;
}

struct TNotes {
  const char* denom;
  const char* fit;
};

// A banknote report in mode "Nominał" with the given fit counts.
inline TCalculating BanknoteReport(int32_t direction, const std::string& currency,
                                   std::initializer_list<TNotes> notes) {
  TCalculating r;
  r.direction = direction;
  r.title.title = "KX-30";
  r.header = {"00123", "0007", "14:07", "2026-03-05"};
  r.data.mode = "Nominał";
  r.data.currency = currency;
  for (const TNotes& n : notes) r.data.items.push_back(DenomItem(n.denom, n.fit, "0", "0"));
  r.time = "2026-03-05T14:07:09.120Z";
  return r;
}

// A voucher report valued by its "BON" line.
inline TCalculating VoucherReport(int32_t direction, const std::string& mode,
                                  const std::string& amount) {
  TCalculating r;
  r.direction = direction;
  r.data.mode = mode;
  r.data.currency = "PLUXEE";
  r.data.items.push_back(DenomItem("BON", "12", "", amount));
  return r;
}

// An entry of the suspect list as a user adds one.
inline TSuspectEntry SuspectEntry(std::string serial, std::string currency = "",
                                  std::string denom = "", std::string note = "") {
  TSuspectEntry e;
  e.serialNo = std::move(serial);
  e.currency = std::move(currency);
  e.denom = std::move(denom);
  e.note = std::move(note);
  return e;
}

}  // namespace vk::test
