/*
 * Parses the operator's address list into network and mask pairs and tests peer addresses against
 * them. Parse and Allows read addresses through the same strict Ipv4 helper, so both sides compare
 * as 32-bit numbers with the first part in the highest byte.
 */
#include "integration/client_filter.h"

#include <algorithm>
#include <charconv>
#include <optional>

namespace vk {

namespace {

std::optional<unsigned> Number(std::string_view s, unsigned max) {
  unsigned v = 0;
  if (s.empty() || s.size() > 3) return std::nullopt;
  // from_chars stops at the first non-digit, so the end check is what refuses "12a". Leading zeros
  // pass here; Ipv4 refuses them itself.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

// Four decimal parts of 0..255; nothing else (no shortened or octal forms, which would let an
// entry mean another address than the one the operator reads).
std::optional<uint32_t> Ipv4(std::string_view s) {
  uint32_t address = 0;
  for (int part = 0; part < 4; ++part) {
    // The last part takes all that remains, so in "1.2.3.4.5" it is "4.5", which Number refuses.
    const size_t dot = part < 3 ? s.find('.') : s.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = s.substr(0, dot);
    if (digits.size() > 1 && digits.front() == '0') return std::nullopt;
    const auto v = Number(digits, 255);
    if (!v) return std::nullopt;
    address = address << 8 | *v;
    s.remove_prefix(part < 3 ? dot + 1 : dot);
  }
  return address;
}

}  // namespace

TClientFilter TClientFilter::Parse(std::string_view text, std::vector<std::string>* bad) {
  TClientFilter filter;
  constexpr std::string_view kSeparators = ",; \t";
  while (!text.empty()) {
    const size_t start = text.find_first_not_of(kSeparators);
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const size_t end = std::min(text.find_first_of(kSeparators), text.size());
    const std::string_view entry = text.substr(0, end);
    text.remove_prefix(end);
    // Set before the entry is checked, so a mistyped entry still restricts; text of separators
    // alone never gets here.
    filter.FRestricted = true;

    const size_t slash = entry.find('/');
    const auto address = Ipv4(entry.substr(0, slash));
    const auto bits = slash == std::string_view::npos ? std::optional<unsigned>(32)
                                                      : Number(entry.substr(slash + 1), 32);
    if (!address || !bits) {
      if (bad) bad->emplace_back(entry);
      continue;
    }
    const uint32_t mask = *bits == 0 ? 0 : ~uint32_t{0} << (32 - *bits);
    filter.FRanges.push_back({*address & mask, mask});
  }
  return filter;
}

bool TClientFilter::Allows(std::string_view host) const {
  if (!FRestricted) return true;
  const auto address = Ipv4(host);
  // Under a restricted list a host that is not dotted IPv4, such as "::1", is refused, even with a
  // /0 entry.
  if (!address) return false;
  for (const TRange& r : FRanges)
    if ((*address & r.mask) == r.network) return true;
  return false;
}

}  // namespace vk
