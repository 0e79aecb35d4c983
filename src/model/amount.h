// Money as a fixed-point count of ten-thousandths, and the strict readers of the numbers that
// report documents carry as text.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vk {

// A text that should hold a number but does not.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An amount of money with four decimals. Kept as an integer so that sums over many reports
// never pick up binary rounding; it becomes a double only for the database's REAL column.
struct TAmount {
  static constexpr int64_t kScale = 10000;

  int64_t tenThousandths = 0;

  static constexpr TAmount FromTenThousandths(int64_t v) { return TAmount{v}; }
  // Raises EConvertError when whole units do not fit.
  static TAmount FromUnits(int64_t units);

  double ToDouble() const { return static_cast<double>(tenThousandths) / kScale; }

  TAmount& operator+=(TAmount other) {
    tenThousandths += other.tenThousandths;
    return *this;
  }
  friend TAmount operator+(TAmount a, TAmount b) { return a += b; }
  friend TAmount operator-(TAmount a, TAmount b) {
    return TAmount{a.tenThousandths - b.tenThousandths};
  }
  auto operator<=>(const TAmount&) const = default;
};

// The amount with `decimals` (0..4) fractional digits, rounded half away from zero, with the
// given decimal separator and no thousands separator: "600.00", "-12.50", "1650" (decimals 0).
std::string FormatAmount(TAmount amount, int decimals = 2, char decimalSeparator = '.');

// Money as the cashier reads it: two decimals after a comma and the thousands set apart by a
// blank, "3 290,00", "-1 000 000,50".
std::string FormatMoney(TAmount amount);
// The same for a stored number as the database gives it back ("3290.0"); a text that is no
// number is returned as it stands, so nothing is hidden.
std::string FormatMoneyText(std::string_view stored);

// A decimal integer: an optional sign and at least one digit, nothing else, within the 32-bit
// signed range.
std::optional<int32_t> TryStrToInt(std::string_view text);
// The same, raising EConvertError "'<text>' is not a valid integer value".
int32_t StrToInt(std::string_view text);

// A decimal number with "." as separator ("600", "600.00", "-0.5", ".5"), rounded half away from
// zero to four decimals. Raises EConvertError "'<text>' is not a valid floating point value",
// also when the value leaves the range of TAmount.
TAmount StrToAmount(std::string_view text);

}  // namespace vk
