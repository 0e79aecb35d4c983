/*
 * Folds the case of ASCII letters byte by byte; the comparisons fold both sides to lower case as
 * they go and build no new strings.
 */
#include "base/ascii_case.h"

namespace vk {

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = Lower(c);
  return out;
}

bool SameCharNoCaseAscii(char a, char b) {
  return Lower(a) == Lower(b);
}

bool EqualsNoCaseAscii(std::string_view a, std::string_view b) {
  // Equal lengths let the loop below index b by the size of a.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!SameCharNoCaseAscii(a[i], b[i])) return false;
  }
  return true;
}

bool StartsWithNoCaseAscii(std::string_view text, std::string_view prefix) {
  // An empty prefix matches every text, an empty one included.
  return text.size() >= prefix.size() && EqualsNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

}  // namespace vk
