#include "device/line_report.h"

#include <algorithm>

#include "device/regex.h"

namespace vk {

namespace linereport {

std::string RemoveControlChars(std::string_view text) {
  std::string valid;
  if (!IsValidUtf8(text)) {
    valid = MakeValidUtf8(text);
    text = valid;
  }
  std::string out(text.size(), '\0');
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so a byte test sees characters.
  const auto end = std::copy_if(text.begin(), text.end(), out.begin(), [](char ch) {
    const auto code = static_cast<unsigned char>(ch);
    return code >= 32 || code == '\t' || code == '\n' || code == '\r';
  });
  out.erase(end, out.end());
  return out;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  return out;
}

}  // namespace linereport

}  // namespace vk
