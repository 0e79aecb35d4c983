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
  FmtArg(const std::string& s) : v_(s) {}
  FmtArg(std::string_view s) : v_(std::string(s)) {}
  FmtArg(const char* s) : v_(std::string(s ? s : "")) {}
  FmtArg(int i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(long long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(unsigned long long i) : v_(static_cast<int64_t>(i)) {}
  FmtArg(double d) : v_(d) {}

  const std::variant<std::string, int64_t, double>& value() const { return v_; }

 private:
  std::variant<std::string, int64_t, double> v_;
};

// Fills the placeholders of fmt with args, in order. Placeholders: "%" [ "-" ] [width]
// [ "." precision ] type, with the types s (text), d and u (whole number; the precision is the
// least number of digits, zero-filled), x and X (hexadecimal), f, e, g (floating point; a whole
// number is accepted too), and "%%" for a percent sign. A width pads with blanks (on the right
// with "-"). Raises EFormatError when a placeholder has no argument, an argument does not suit
// its placeholder, or the format itself is broken.
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args);

}  // namespace vk
