// Letter case of ASCII text: upper and lower case, comparison and prefixes that ignore case.
// Keys, switches, SQL words, currency codes and serial numbers are ASCII; folding only 'a'-'z'
// and 'A'-'Z' keeps every other byte (a UTF-8 Polish letter among them) as it is and the result
// independent of the C library's locale.
#pragma once

#include <string>
#include <string_view>

namespace vk {

std::string UpperAscii(std::string_view text);
std::string LowerAscii(std::string_view text);
// Whether a and b are the same character but for ASCII letter case.
bool SameCharNoCaseAscii(char a, char b);
// Whether a and b are the same text but for ASCII letter case.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b);
// Whether text begins with prefix but for ASCII letter case.
bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix);

}  // namespace vk
