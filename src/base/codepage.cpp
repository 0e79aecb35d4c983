/*
 * Converts between Windows-1250 and UTF-8 with one table for the upper 128 byte values. Decoding
 * indexes it by byte, while encoding does a binary search in a copy sorted by code point. Values
 * below 0x80 are the same on both sides and bypass the tables.
 */
#include "base/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/text_utf.h"

namespace vk {

namespace {

// Code points of the bytes 0x80..0xFF; the lower half is ASCII.
// clang-format off
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,  // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,  // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,  // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,  // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,  // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,  // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,  // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,  // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,  // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,  // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,  // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,  // F8
};
// clang-format on

using TReverseEntry = std::pair<char16_t, unsigned char>;

// The upper half sorted by code point, for encoding.
const std::array<TReverseEntry, 128>& ReverseTable() {
  // Built on the first call, and only once even if several threads arrive together. Pairs sort by
  // their first member, the code point, which is the order the binary search needs.
  static const std::array<TReverseEntry, 128> table = [] {
    std::array<TReverseEntry, 128> t{};
    for (size_t i = 0; i < kCp1250High.size(); ++i) {
      t[i] = {kCp1250High[i], static_cast<unsigned char>(0x80 + i)};
    }
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

std::string DecodeCp1250(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      // Byte 0xB9 gives index 0x39 and so U+0105, which takes two bytes in UTF-8.
      AppendUtf8(out, kCp1250High[b - 0x80]);
    }
  }
  return out;
}

std::string EncodeCp1250(std::string_view utf8) {
  const auto& reverse = ReverseTable();
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    // Code points above 0xFFFF must be turned away before the cast to char16_t below: U+10105
    // would be cut to U+0105 and come out as the byte 0xB9. The loop also relies on NextUtf8
    // moving pos forward on invalid input.
    if (!NextUtf8(utf8, pos, cp) || cp > 0xFFFF) {
      out += '?';
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      const auto key = static_cast<char16_t>(cp);
      auto it = std::lower_bound(reverse.begin(), reverse.end(), key,
                                 [](const TReverseEntry& e, char16_t k) { return e.first < k; });
      // The search gives the first entry not below the key, so equality must still be checked.
      // U+4E00 lies above the whole table, gives end() and becomes '?'.
      out += (it != reverse.end() && it->first == key) ? static_cast<char>(it->second) : '?';
    }
  }
  return out;
}

}  // namespace vk
