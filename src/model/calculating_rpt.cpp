/*
 * Moves the report and the name into a new last entry; a null report is kept as given.
 */
#include "model/calculating_rpt.h"

#include <utility>

namespace vk {

void TCalculatingRptList::Add(std::unique_ptr<TCalculating> calculating, std::string operatorName,
                              TLocalDateTime date) {
  FItems.push_back(TCalculatingRpt{std::move(calculating), std::move(operatorName), date});
}

}  // namespace vk
