// The line-report family (KX-36, KX-20, KX-7, KX-12, KX-22): reports recognised line by line over
// the whole text; the text helpers its models share.
#pragma once

#include <string>
#include <string_view>

namespace vk {

namespace linereport {

// Keeps TAB, LF, CR and every character from the blank on; every other control character, NUL
// included, is dropped. Bytes that are not valid UTF-8 become U+FFFD first, so that a damaged
// transmission is still matched as far as it can be instead of failing every pattern.
std::string RemoveControlChars(std::string_view text);
// ASCII letters in upper case (currency codes).
std::string UpperAscii(std::string_view text);

}  // namespace linereport

}  // namespace vk
