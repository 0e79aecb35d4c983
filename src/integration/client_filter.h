// Which peer addresses may use a TCP server of the program: a list of IPv4 addresses and
// prefixes (192.168.1.20, 192.168.1.0/24) written by the operator; an empty list lets anyone in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

class TClientFilter {
 public:
  // Entries are separated by commas, semicolons or blanks. Entries that are no address or prefix
  // go to bad (when given) and are left out; a list made only of such entries lets nobody in,
  // since the operator meant to restrict.
  static TClientFilter Parse(std::string_view text, std::vector<std::string>* bad = nullptr);

  // Whether host (a dotted IPv4 address, as the socket layer gives it) may connect.
  bool Allows(std::string_view host) const;
  bool AllowsAnyone() const { return !FRestricted; }

 private:
  struct TRange {
    uint32_t network;
    uint32_t mask;
  };
  bool FRestricted = false;
  std::vector<TRange> FRanges;
};

}  // namespace vk
