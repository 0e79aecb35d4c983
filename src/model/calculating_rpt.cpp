#include "model/calculating_rpt.h"

#include <utility>

namespace vk {

void TCalculatingRptList::Add(std::unique_ptr<TCalculating> ACalculating, std::string AOperatorName,
                              TLocalDateTime ADate) {
  FItems.push_back(TCalculatingRpt{std::move(ACalculating), std::move(AOperatorName), ADate});
}

}  // namespace vk
