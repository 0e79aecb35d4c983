// Text formatting in the style of the format strings the program's messages are written in
// ("%s", "%d", "%3d", "%.2f", "%x"), with the arguments checked against the placeholders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace vk {

class EFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One argument of Format: text, a whole number or a floating-point number.
class FmtArg {
 public:
  FmtArg(const std::string& s) : FValue(s) {}
  FmtArg(std::string_view s) : FValue(std::string(s)) {}
  FmtArg(const char* s) : FValue(std::string(s ? s : "")) {}
  FmtArg(int i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(long i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(long long i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(unsigned i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long long i) : FValue(static_cast<int64_t>(i)) {}
  FmtArg(double d) : FValue(d) {}

  const std::variant<std::string, int64_t, double>& value() const { return FValue; }

 private:
  std::variant<std::string, int64_t, double> FValue;
};

// Fills the placeholders of fmt with args, in order. Placeholders: "%" [ "-" ] [width]
// [ "." precision ] type, with the types s (text), d and u (whole number; the precision is the
// least number of digits, zero-filled), x and X (hexadecimal), f, e, g (floating point; a whole
// number is accepted too), and "%%" for a percent sign. A width pads with blanks (on the right
// with "-"). Raises EFormatError when a placeholder has no argument, an argument does not suit
// its placeholder, or the format itself is broken.
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args);

}  // namespace vk
