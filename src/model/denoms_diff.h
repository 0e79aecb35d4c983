// The fit and rejected counts of each denomination as a report was opened in the editor and as
// the cashier corrected them, turned into the report's change-history lines.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace vk {

// Counts exactly as they stand in the report items, compared as text.
struct TDenomDiffItem {
  std::string Fit;
  std::string Unfit;
};

class TDenomsDiff {
 public:
  // Records (or replaces) the counts of a denomination as the report was opened.
  void AddBeforeValue(const std::string& Denom, const std::string& Fit, const std::string& Unfit);
  // Records (or replaces) the counts after an accepted correction.
  void AddAfterValue(const std::string& Denom, const std::string& Fit, const std::string& Unfit);

  // Appends one Polish line to List for every corrected denomination whose counts now differ
  // from the opening counts; lines already in List stay in front. The order of the lines of
  // several denominations carries no meaning. Raises EReportError when List is missing.
  void GetChangedItems(std::vector<std::string>* List) const;

  const std::unordered_map<std::string, TDenomDiffItem>& ItemsBeforeEdit() const {
    return FItemsBeforeEdit;
  }
  const std::unordered_map<std::string, TDenomDiffItem>& ItemsAfterEdit() const {
    return FItemsAfterEdit;
  }

 private:
  std::unordered_map<std::string, TDenomDiffItem> FItemsBeforeEdit;
  std::unordered_map<std::string, TDenomDiffItem> FItemsAfterEdit;
};

}  // namespace vk
