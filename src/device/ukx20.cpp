/*
 * Gives ten consecutive line feeds as the text ending a report.
 */
#include "device/ukx20.h"

namespace vk {

std::string TKX20::RsEOT() const {
  return std::string(10, '\n');
}

}  // namespace vk
