/*
 * Pins down how number text is read and amounts are printed. Integers must be plain 32-bit
 * decimals, amounts are held as whole ten-thousandths in 64 bits, and money text is formatted for
 * display. The tables concentrate on the limits, on rounding and on text that must be refused. The
 * two readers throw EConvertError, TryStrToInt returns an empty optional, and FormatMoneyText
 * gives unreadable text back unchanged.
 */
#include "model/amount.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace vk {
namespace {

TEST(TryStrToInt, AcceptsOnlyDecimalIntegersOf32Bits) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"100", 100},
      {"+5", 5},
      {"-7", -7},
      {"007", 7},
      {"2147483647", std::numeric_limits<int32_t>::max()},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"2147483648", {}},
      {"-2147483649", {}},
      {"99999999999999999999", {}},
      {"", {}},
      {"-", {}},
      {" 5", {}},
      {"5 ", {}},
      {"0x10", {}},
      {"1.0", {}},
      {"BON", {}},
      {"1e3", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
  }
  // Caught by hand because the message is checked too; ADD_FAILURE covers the case where nothing
  // is thrown.
  try {
    StrToInt("abc");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(StrToAmount, ReadsDecimalsWithAPoint) {
  struct Case {
    const char* text;
    int64_t tenThousandths;
  };
  // A fifth decimal is rounded: 0.00005 becomes 1 and 0.00004 becomes 0. The last row is the
  // largest amount that fits.
  const Case cases[] = {
      {"600.00", 6000000},
      {"600", 6000000},
      {"0.5", 5000},
      {".5", 5000},
      {"5.", 50000},
      {"-12.25", -122500},
      {"+1.0001", 10001},
      {"0.00005", 1},
      {"0.00004", 0},
      {"1.99999", 20000},
      {"922337203685477.5807", INT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToAmount(c.text).tenThousandths, c.tenThousandths) << c.text;
  }
  for (const char* bad : {"", ".", "-", "6,00", "1e3", " 1", "1 ", "1.2.3", "abc",
                          "922337203685477.5808", "99999999999999999999"}) {
    EXPECT_THROW(StrToAmount(bad), EConvertError) << bad;
  }
}

TEST(FormatAmount, RoundsHalfAwayFromZero) {
  struct Case {
    int64_t tenThousandths;
    int decimals;
    const char* text;
  };
  // 12350 is 1.235 and rounds to 1.24, its negative to -1.24. -10 rounds to zero and must lose its
  // sign. INT64_MIN has no positive counterpart, so simply negating it would overflow.
  const Case cases[] = {
      {0, 2, "0.00"},       {6000000, 2, "600.00"}, {455000, 2, "45.50"},
      {12345, 2, "1.23"},   {12350, 2, "1.24"},     {-12350, 2, "-1.24"},
      {-10, 2, "0.00"},     {16500000, 0, "1650"},  {15000, 0, "2"},
      {12345, 4, "1.2345"}, {5, 3, "0.001"},        {INT64_MIN, 2, "-922337203685477.58"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAmount(TAmount{c.tenThousandths}, c.decimals), c.text) << c.tenThousandths;
  }
  EXPECT_EQ(FormatAmount(TAmount{455000}, 2, ','), "45,50");
  EXPECT_DOUBLE_EQ(TAmount{455000}.ToDouble(), 45.5);
  // Scaling by 10000 would give about ten times INT64_MAX.
  EXPECT_THROW(TAmount::FromUnits(INT64_MAX / 1000), EConvertError);
}

TEST(FormatMoney, TwoDecimalsAfterACommaAndGroupedThousands) {
  const std::pair<const char*, const char*> cases[] = {
      {"3290.0", "3 290,00"},
      {"0", "0,00"},
      {"999", "999,00"},
      {"1000", "1 000,00"},
      {"600.005", "600,01"},
      {"-1000000.5", "-1 000 000,50"},
      {"123456.78", "123 456,78"},
      {"-0.001", "0,00"},
      // What is no number stays visible as it is.
      {"", ""},
      {"1.0e+15", "1.0e+15"},
      {"abc", "abc"},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(FormatMoneyText(stored), shown) << stored;
}

}  // namespace
}  // namespace vk
