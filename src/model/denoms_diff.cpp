/*
 * Compares two sets of counts per denomination and words the differences in Polish. The before and
 * after maps are filled first, keyed by the denomination's text; GetChangedItems then looks up
 * each after entry in the before map. No method clears the maps, so recorded counts stay for later
 * calls.
 */
#include "model/denoms_diff.h"

#include "base/format.h"
#include "model/calculating.h"

namespace vk {

namespace {

// What a denomination the report did not have at opening is compared against.
constexpr const char* kAbsentCount = "0";

}  // namespace

void TDenomsDiff::AddBeforeValue(const std::string& Denom, const std::string& Fit,
                                 const std::string& Unfit) {
  TDenomDiffItem& item = FItemsBeforeEdit[Denom];
  item.Fit = Fit;
  item.Unfit = Unfit;
}

void TDenomsDiff::AddAfterValue(const std::string& Denom, const std::string& Fit,
                                const std::string& Unfit) {
  TDenomDiffItem& item = FItemsAfterEdit[Denom];
  item.Fit = Fit;
  item.Unfit = Unfit;
}

void TDenomsDiff::GetChangedItems(std::vector<std::string>* List) const {
  if (!List) throw EReportError("TDenomsDiff.GetChangedItems: List object not assigned");
  // A denomination recorded only before the edit yields no line, since the after map drives the
  // loop.
  for (const auto& [denom, after] : FItemsAfterEdit) {
    auto before = FItemsBeforeEdit.find(denom);
    if (before == FItemsBeforeEdit.end()) {
      List->push_back(Format("nominał %s dodano, przeliczone z %s na %s, odrzuty z %s na %s",
                             {denom, kAbsentCount, after.Fit, kAbsentCount, after.Unfit}));
      continue;
    }
    const TDenomDiffItem& b = before->second;
    std::string text;
    if (after.Fit != b.Fit) text = Format("przeliczone z %s na %s", {b.Fit, after.Fit});
    if (after.Unfit != b.Unfit) {
      // The joining word appears only when both counts changed: "przeliczone z 10 na 12 oraz
      // odrzuty z 1 na 0".
      if (!text.empty()) text += " oraz ";
      text += Format("odrzuty z %s na %s", {b.Unfit, after.Unfit});
    }
    // Changed and changed back: nothing to record.
    if (text.empty()) continue;
    List->push_back(Format("zmiana ilości nominału %s ", {denom}) + text);
  }
}

}  // namespace vk
