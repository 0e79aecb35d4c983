/*
 * Converts between text, whole units and the fixed-point TAmount using integer arithmetic alone.
 * StrToAmount reads a text, FormatAmount rounds and prints, and FormatMoney regroups what
 * FormatAmount printed, so rounding for display happens in one place. FormatMoneyText chains
 * reader and printer and falls back to its input when the reader refuses. The readers skip no
 * blanks: a leading or trailing one makes the text invalid.
 */
#include "model/amount.h"

#include <limits>

#include "base/format.h"

namespace vk {

namespace {

constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000};

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

[[noreturn]] void ThrowNotInteger(std::string_view text) {
  throw EConvertError(Format("'%s' is not a valid integer value", {text}));
}

[[noreturn]] void ThrowNotNumber(std::string_view text) {
  throw EConvertError(Format("'%s' is not a valid floating point value", {text}));
}

}  // namespace

TAmount TAmount::FromUnits(int64_t units) {
  int64_t v = 0;
  // Signed overflow is undefined, so the product is checked as it is made; the largest count that
  // fits is 922337203685477.
  if (__builtin_mul_overflow(units, kScale, &v)) {
    throw EConvertError(Format("%d is out of the range of an amount", {units}));
  }
  return TAmount{v};
}

std::string FormatAmount(TAmount amount, int decimals, char decimalSeparator) {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  const bool negative = amount.tenThousandths < 0;
  // Unsigned so that the most negative value has a magnitude too.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(amount.tenThousandths)
                                : static_cast<uint64_t>(amount.tenThousandths);
  // With decimals 2, drop is 100: 12.3456, held as 123456, becomes (123456 + 50) / 100 = 1235 and
  // prints as 12.35.
  const uint64_t drop = static_cast<uint64_t>(kPow10[4 - decimals]);
  const uint64_t rounded = (magnitude + drop / 2) / drop;
  const uint64_t keep = static_cast<uint64_t>(kPow10[decimals]);

  std::string out;
  // An amount that rounds to zero loses its sign: -0.004 prints as 0.00.
  if (negative && rounded != 0) out += '-';
  out += std::to_string(rounded / keep);
  if (decimals > 0) {
    std::string frac = std::to_string(rounded % keep);
    out += decimalSeparator;
    // to_string gives no leading zeros, so a remainder of 5 with two decimals needs one to become
    // 05.
    out.append(static_cast<size_t>(decimals) - frac.size(), '0');
    out += frac;
  }
  return out;
}

std::string FormatMoney(TAmount amount) {
  const std::string plain = FormatAmount(amount, 2, ',');
  const size_t digitsStart = plain[0] == '-' ? 1 : 0;
  const size_t digitsEnd = plain.size() - 3;  // ",00"
  std::string out = plain.substr(0, digitsStart);
  for (size_t i = digitsStart; i < digitsEnd; ++i) {
    // Counts the integer digits still to come: 1234567 gets a blank before 2 and before 5. The
    // test on i keeps 123456 from starting with one.
    if (i > digitsStart && (digitsEnd - i) % 3 == 0) out += ' ';
    out += plain[i];
  }
  out += plain.substr(digitsEnd);
  return out;
}

std::string FormatMoneyText(std::string_view stored) {
  try {
    return FormatMoney(StrToAmount(stored));
  } catch (const EConvertError&) {
    return std::string(stored);
  }
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // One past the maximum passes here because -2147483648 has that magnitude; the check after the
    // sign refuses it for positive input. Testing at each digit also keeps a long text from
    // overflowing value.
    if (value > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  ThrowNotInteger(text);
}

TAmount StrToAmount(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate the magnitude in ten-thousandths; unsigned so that the limit check is exact.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  uint64_t whole = 0;
  int digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    // Checked at each digit, so neither the next step nor the later multiplication by kScale can
    // wrap.
    if (whole > kLimit / TAmount::kScale) ThrowNotNumber(text);
  }
  uint64_t frac = 0;
  int fracDigits = 0;
  bool roundUp = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
      if (fracDigits < 4) {
        frac = frac * 10 + static_cast<uint64_t>(text[i] - '0');
        ++fracDigits;
      } else if (fracDigits == 4) {
        // The fifth digit alone decides: 0.12345 gives 1235 ten-thousandths, 0.123449 gives 1234.
        roundUp = text[i] >= '5';
        ++fracDigits;
      }
    }
  }
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and a lone
  // sign fail.
  if (digits == 0 || i != text.size()) ThrowNotNumber(text);
  for (; fracDigits < 4; ++fracDigits) frac *= 10;
  uint64_t magnitude = whole * TAmount::kScale + frac + (roundUp ? 1 : 0);
  // The fraction or the rounding can still pass the limit that whole kept.
  if (magnitude > kLimit) ThrowNotNumber(text);
  const int64_t v = static_cast<int64_t>(magnitude);
  return TAmount{negative ? -v : v};
}

}  // namespace vk
