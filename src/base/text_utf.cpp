/*
 * Converts text between UTF-8, UTF-16 and code points, checks and repairs UTF-8, and folds letter
 * case. NextUtf8 is the strict decoder beneath the conversions from UTF-8, the validity check and
 * the repair. Callers loop over it with pos as their only state, and the loops end because it
 * moves pos by at least one byte whether it succeeds or not. Case folding goes its own way,
 * through the ranges in SmallLetter, and rewrites bytes in place.
 */
#include "base/text_utf.h"

#include <cstdint>
#include <cstring>

namespace vk {

// pos must be below text.size(), since the first byte is read unchecked. After false, cp may be
// unset or half built and must not be used.
bool NextUtf8(std::string_view text, size_t& pos, char32_t& cp) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  size_t length;
  char32_t least;
  if (b0 < 0x80) {
    cp = b0;
    ++pos;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    // least is the smallest code point that needs this many bytes. C0 80 decodes to 0, which is
    // under 0x80 and so refused below as overlong.
    length = 2, cp = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, least = 0x10000;
  } else {
    ++pos;
    return false;
  }
  if (pos + length > text.size()) {
    ++pos;
    return false;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto b = static_cast<unsigned char>(text[pos + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the first byte is given up, even when some continuation bytes matched: E2 82 41 fails
      // at 41, then 82 fails by itself, and 41 is still read as "A".
      ++pos;
      return false;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // These can only be judged on the finished value: ED A0 80 is well formed byte by byte but gives
  // the surrogate D800.
  if (cp < least || cp > 0x10FFFF || IsSurrogate(cp)) {
    ++pos;
    return false;
  }
  pos += length;
  return true;
}

char32_t NextUtf8OrReplacement(std::string_view text, size_t& pos) {
  char32_t cp;
  return NextUtf8(text, pos, cp) ? cp : kReplacementChar;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // Enough for any input, because no sequence takes more UTF-16 units than it has bytes.
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) AppendUtf16(out, NextUtf8OrReplacement(text, pos));
  return out;
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  const auto unit = [&](size_t k) -> char32_t {
    const auto hi = static_cast<unsigned char>(bytes[bigEndian ? k : k + 1]);
    const auto lo = static_cast<unsigned char>(bytes[bigEndian ? k + 1 : k]);
    return static_cast<char32_t>((hi << 8) | lo);
  };
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    const char32_t u = unit(k);
    if (IsHighSurrogate(u) && k + 3 < bytes.size()) {
      const char32_t low = unit(k + 2);
      if (IsLowSurrogate(low)) {
        AppendUtf8(out, CombineSurrogates(u, low));
        // Skips the low half; the loop's own step then passes the high one.
        k += 2;
        continue;
      }
    }
    // A high surrogate without its partner uses up one unit only, so the unit after it is still
    // decoded for itself.
    AppendUtf8(out, IsSurrogate(u) ? kReplacementChar : u);
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  // Printed reports are nearly all ASCII: eight bytes at a time while no high bit is set.
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  char32_t cp;
  for (size_t pos = 0; pos < text.size();) {
    if (pos + 8 <= text.size()) {
      uint64_t word;
      // Copied because the position may not be aligned for a 64-bit read. Byte order does not
      // matter, as the mask is the same in every byte.
      std::memcpy(&word, text.data() + pos, sizeof word);
      if ((word & kHighBits) == 0) {
        pos += 8;
        continue;
      }
    }
    if (!NextUtf8(text, pos, cp)) return false;
  }
  return true;
}

std::string MakeValidUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  char32_t cp;
  for (size_t pos = 0; pos < text.size();) {
    const size_t start = pos;
    if (NextUtf8(text, pos, cp)) {
      // Valid sequences are copied as they stand instead of being encoded again.
      out.append(text.substr(start, pos - start));
    } else {
      AppendUtf8(out, kReplacementChar);
    }
  }
  return out;
}

size_t Utf8Length(std::string_view text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // A stray continuation byte adds nothing here, whereas Utf16Length counts it as one.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  for (size_t pos = 0; pos < text.size();) {
    units += NextUtf8OrReplacement(text, pos) > 0xFFFF ? 2 : 1;
  }
  return units;
}

namespace {

// The small letter of a capital one; any other code point unchanged.
char32_t SmallLetter(char32_t cp) {
  // Beyond ASCII, a result has to stay within U+0080 to U+07FF, because FoldCaseInto writes it
  // back over the same two bytes.
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  if (cp < 0xC0) return cp;
  if (cp <= 0xDE) return cp == 0xD7 ? cp : cp + 0x20;  // U+00D7 is the multiplication sign
  if (cp < 0x100) return cp;
  // Latin Extended-A pairs a capital with the small letter after it, in three runs that start
  // on an even, an odd and an even code point again. U+0130 (dotted I) has no pair of its own.
  if (cp <= 0x137) return cp == 0x130 || cp % 2 != 0 ? cp : cp + 1;
  if (cp >= 0x139 && cp <= 0x148) return cp % 2 != 0 ? cp + 1 : cp;
  if (cp >= 0x14A && cp <= 0x177) return cp % 2 == 0 ? cp + 1 : cp;
  // The small letter of this one lies back in Latin-1, outside the paired runs.
  if (cp == 0x178) return 0xFF;
  if (cp >= 0x179 && cp <= 0x17E) return cp % 2 != 0 ? cp + 1 : cp;
  if (cp >= 0x391 && cp <= 0x3AB) return cp == 0x3A2 ? cp : cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  return cp;
}

}  // namespace

// Every letter folded is written in two bytes both ways (and ASCII in one), so the text keeps
// its length and is folded where it lies; only two-byte sequences need decoding.
void FoldCaseInto(std::string_view text, std::string& out) {
  out.assign(text.data(), text.size());
  char* p = out.data();
  const size_t n = out.size();
  for (size_t i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte < 0x80) {
      if (byte >= 'A' && byte <= 'Z') p[i] = static_cast<char>(byte + 0x20);
      continue;
    }
    // C0 and C1 could only start overlong forms. Longer sequences pass through byte by byte, as
    // neither their lead nor their continuation bytes fall in this range.
    if (byte < 0xC2 || byte > 0xDF || i + 1 >= n) continue;
    const auto next = static_cast<unsigned char>(p[i + 1]);
    if ((next & 0xC0) != 0x80) continue;  // not a sequence: kept as it is
    const char32_t cp = (static_cast<char32_t>(byte & 0x1F) << 6) | (next & 0x3F);
    const char32_t small = SmallLetter(cp);
    // The lead byte can change too: U+0420 is D0 A0, and its small letter U+0440 is D1 80.
    p[i] = static_cast<char>(0xC0 | (small >> 6));
    p[i + 1] = static_cast<char>(0x80 | (small & 0x3F));
    ++i;
  }
}

void FoldCasePairs(std::string& capitals, std::string& smalls) {
  capitals.clear();
  smalls.clear();
  // Covers just the code points of two bytes, the same ones FoldCaseInto decodes, so both fold
  // alike.
  for (char32_t cp = 0x80; cp < 0x800; ++cp) {
    const char32_t small = SmallLetter(cp);
    if (small == cp) continue;
    AppendUtf8(capitals, cp);
    AppendUtf8(smalls, small);
  }
}

std::string FoldCase(std::string_view text) {
  std::string out;
  FoldCaseInto(text, out);
  return out;
}

}  // namespace vk
