// The stored reports a summary covers, each with who stored it and when.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "model/calculating.h"

namespace vk {

// Local wall-clock time, as the database keeps it (no time zone attached).
using TLocalDateTime = std::chrono::local_seconds;

struct TCalculatingRpt {
  std::unique_ptr<TCalculating> Calculating;
  std::string OperatorName;       // name and surname joined by one blank
  TLocalDateTime ComputerDate{};  // when the report was stored
};

// Owns its entries; keeps them in the order they were added.
class TCalculatingRptList {
 public:
  void Add(std::unique_ptr<TCalculating> calculating, std::string operatorName,
           TLocalDateTime date);

  size_t Count() const { return FItems.size(); }
  bool Empty() const { return FItems.empty(); }
  const TCalculatingRpt& operator[](size_t index) const { return FItems[index]; }
  TCalculatingRpt& operator[](size_t index) { return FItems[index]; }
  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  auto begin() { return FItems.begin(); }
  auto end() { return FItems.end(); }
  void Clear() { FItems.clear(); }

 private:
  std::vector<TCalculatingRpt> FItems;
};

}  // namespace vk
