/*
 * Expands a format string in one pass from left to right: plain characters are copied, and each
 * placeholder is parsed for its flag, width, precision and type before it takes the next argument.
 * The As helpers check the argument's kind, the switch builds its text, and Pad applies the width
 * last for every type. Errors throw, so a partly filled text is never returned. Arguments left
 * over are ignored.
 */
#include "base/format.h"

#include <cstdio>
#include <vector>

namespace vk {

namespace {

// Width counts bytes, not characters, and text already that long is returned whole.
std::string Pad(std::string s, int width, bool left) {
  if (width > 0 && static_cast<int>(s.size()) < width) {
    std::string fill(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}

int64_t AsInteger(const FmtArg& a, char type) {
  if (const auto* i = std::get_if<int64_t>(&a.value())) return *i;
  throw EFormatError(std::string("Format '%") + type + "' invalid or incompatible with argument");
}

// Whole numbers widen to double here, while AsInteger refuses a double rather than drop its
// fraction.
double AsDouble(const FmtArg& a, char type) {
  if (const auto* d = std::get_if<double>(&a.value())) return *d;
  if (const auto* i = std::get_if<int64_t>(&a.value())) return static_cast<double>(*i);
  throw EFormatError(std::string("Format '%") + type + "' invalid or incompatible with argument");
}

std::string AsText(const FmtArg& a) {
  const auto& v = a.value();
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  throw EFormatError("Format '%s' invalid or incompatible with argument");
}

}  // namespace

std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args) {
  std::vector<const FmtArg*> list;
  list.reserve(args.size());
  for (const auto& a : args) list.push_back(&a);
  size_t next = 0;

  std::string out;
  out.reserve(fmt.size() + 16 * args.size());
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    // -1 stands for no width; the limit is tested after every digit, so the next multiplication by
    // 10 cannot overflow int.
    int width = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      width = (width < 0 ? 0 : width) * 10 + (fmt[i] - '0');
      if (width > 100000) throw EFormatError("Format width too large");
      ++i;
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        precision = precision * 10 + (fmt[i] - '0');
        if (precision > 1000) throw EFormatError("Format precision too large");
        ++i;
      }
    }
    if (i >= fmt.size()) throw EFormatError("Format string ends inside a placeholder");
    char type = fmt[i++];
    if (next >= list.size()) throw EFormatError("Format has more placeholders than arguments");
    const FmtArg& arg = *list[next++];
    std::string piece;
    switch (type) {
      case 's': {
        piece = AsText(arg);
        // For text the precision is a maximum in bytes: "%.3s" with "abcdef" gives "abc".
        if (precision >= 0 && static_cast<int>(piece.size()) > precision) piece.resize(precision);
        break;
      }
      case 'd':
      case 'u': {
        int64_t v = AsInteger(arg, type);
        bool neg = v < 0;
        // Negating in unsigned arithmetic is defined even for the smallest int64_t, whose
        // magnitude 9223372036854775808 has no signed form.
        uint64_t mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        std::string digits = std::to_string(mag);
        // The sign is added after the zeros and not counted: "%.3d" with -5 gives "-005".
        if (precision > 0 && static_cast<int>(digits.size()) < precision)
          digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        piece = neg ? "-" + digits : digits;
        break;
      }
      case 'x':
      case 'X': {
        int64_t v = AsInteger(arg, type);
        char buf[32];
        // A negative value shows its two's complement bits: -1 gives sixteen f digits.
        std::snprintf(buf, sizeof buf, type == 'x' ? "%llx" : "%llX",
                      static_cast<unsigned long long>(v));
        piece = buf;
        if (precision > 0 && static_cast<int>(piece.size()) < precision)
          piece.insert(0, static_cast<size_t>(precision) - piece.size(), '0');
        break;
      }
      case 'f':
      case 'e':
      case 'g': {
        double v = AsDouble(arg, type);
        char pattern[16];
        std::snprintf(pattern, sizeof pattern, "%%.%d%c",
                      precision < 0 ? (type == 'g' ? 15 : 2) : precision, type);
        // With f the largest double has 309 digits before the point, so the fixed 384 bytes leave
        // room for sign, point and ending zero, and the precision is added on top.
        std::vector<char> buf(64 + (precision > 0 ? precision : 0) + 320);
        std::snprintf(buf.data(), buf.size(), pattern, v);
        piece = buf.data();
        break;
      }
      default:
        throw EFormatError(std::string("Format '%") + type +
                           "' invalid or incompatible with argument");
    }
    out += Pad(std::move(piece), width, left);
  }
  return out;
}

}  // namespace vk
