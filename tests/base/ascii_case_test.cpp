#include "base/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

using namespace std::string_literals;

// Only 'a'-'z' and 'A'-'Z' change: UTF-8 letters, bytes of other code pages, digits, the
// characters next to the letters in ASCII ('@', '[', '`', '{') and NUL stay as they are.
TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
  const struct {
    std::string text, upper, lower;
  } cases[] = {
      {"", "", ""},
      {"pln eur", "PLN EUR", "pln eur"},
      {"Nominał ŻÓŁW", "NOMINAł ŻÓŁW", "nominał ŻÓŁw"},
      {"\xB9\xEA\xE6 (Windows-1250)", "\xB9\xEA\xE6 (WINDOWS-1250)", "\xB9\xEA\xE6 (windows-1250)"},
      {"@AZ[`az{09", "@AZ[`AZ{09", "@az[`az{09"},
      {"a\0b"s, "A\0B"s, "a\0b"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpperAscii(c.text), c.upper) << c.text;
    EXPECT_EQ(LowerAscii(c.text), c.lower) << c.text;
  }
}

TEST(AsciiCaseTest, ComparesAndMatchesPrefixesWithoutCase) {
  const struct {
    std::string a, b;
    bool equal, startsWith;  // a == b, a starts with b
  } cases[] = {
      {"", "", true, true},
      {"/dev/ttyUSB0", "/DEV/TTYusb0", true, true},
      {"Nominały", "NOMINA", false, true},
      {"NOM", "Nomina", false, false},
      {"ł", "Ł", false, false},  // not an ASCII letter
      {"[", "{", false, false},  // 0x5B and 0x7B are 0x20 apart but no letters
      {"a\0b"s, "A\0B"s, true, true},
      {"a\0b"s, "A"s, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsNoCaseAscii(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(EqualsNoCaseAscii(c.b, c.a), c.equal) << c.b << " / " << c.a;
    EXPECT_EQ(StartsWithNoCaseAscii(c.a, c.b), c.startsWith) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace vk
