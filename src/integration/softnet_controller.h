// The SoftNet export: one small text file per received report in SoftNet's exchange folder, with
// the total and the fit notes per denomination, named after the cashier's SoftNet id and the
// currency.
#pragma once

#include <cstdint>
#include <string>

#include "model/calculating.h"

namespace vk {

class TSoftNetController {
 public:
  // filePath: the exchange folder; blanks around it are dropped and a path separator is added
  // when it does not end with one. The folder is neither tested nor created here.
  explicit TSoftNetController(const std::string& filePath);

  // The folder as the file names are built from it, always ending with a separator.
  const std::string& FilePath() const { return FFilePath; }

  // The cashier's SoftNet id without surrounding blanks, "000" when there is none.
  std::string CashierName() const;
  void SetCashierName(const std::string& name) { FCashierName = name; }

  // Writes "NOM<cashier>.<CURRENCY>" into the folder, replacing an older file of that name, so
  // that a reader of the folder sees either the old file or the new one whole. Every failure
  // (no report, a count that is not a number, a name that would leave the folder, a file that
  // cannot be written) is logged and gives false; nothing is raised.
  bool SaveReport(const TCalculating* report);
  bool SaveReport(const TCalculating& report) { return SaveReport(&report); }

 private:
  std::string FFilePath;
  std::string FCashierName;
};

// The cashier id a new controller gets: lastUserId without surrounding blanks, or else the
// logged-in user's id right-aligned in three places with the blanks turned into zeros
// (7 -> "007", 1234 -> "1234", -1 -> "0-1").
std::string SoftNetCashierId(const std::string& lastUserId, int32_t currentUserId);

}  // namespace vk
