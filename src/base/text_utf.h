// UTF-8 and UTF-16 conversions the core shares: strict decoding (no overlong forms, no
// surrogates, nothing above U+10FFFF), with U+FFFD standing for each byte that is not valid.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vk {

inline constexpr char32_t kReplacementChar = 0xFFFD;

inline bool IsHighSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}
inline bool IsSurrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDFFF;
}
// The code point of a surrogate pair.
inline char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Decodes the UTF-8 sequence at text[pos] and moves pos past it. A malformed, overlong, cut or
// surrogate sequence gives false and moves pos by one byte, so decoding picks up at the next.
bool NextUtf8(std::string_view text, size_t& pos, char32_t& cp);
// The same, with U+FFFD for a byte that does not start a valid sequence.
char32_t NextUtf8OrReplacement(std::string_view text, size_t& pos);

// Appends a code point (at most U+10FFFF) in UTF-8 or UTF-16.
void AppendUtf8(std::string& out, char32_t cp);
void AppendUtf16(std::u16string& out, char32_t cp);

// UTF-8 to UTF-16, each invalid byte as U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 code units held as bytes (a file's contents) to UTF-8; a lone surrogate gives U+FFFD,
// an odd last byte is left out.
std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian);

// Whether the whole text is valid UTF-8 (PCRE2's rules too: no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view text);
// The text with every byte that does not begin or continue a valid UTF-8 sequence replaced by
// U+FFFD, so a damaged text still parses as far as it can.
std::string MakeValidUtf8(std::string_view text);
// Characters counted as the bytes that are not continuation bytes.
size_t Utf8Length(std::string_view text);
// The UTF-16 units the text takes, each invalid byte counted as one.
size_t Utf16Length(std::string_view text);

// The text with letter case set aside, for a search that ignores it: ASCII, the Latin-1 and
// Latin Extended-A letters (every Polish one among them), Greek and Cyrillic capitals become
// small letters; everything else, invalid bytes included, stays as it is.
std::string FoldCase(std::string_view text);
// The same, written into out (its memory is reused).
void FoldCaseInto(std::string_view text, std::string& out);
// Every capital beyond ASCII that FoldCase changes, and its small letter at the same place: for
// a database that has to fold by a table of its own (PostgreSQL's translate()).
void FoldCasePairs(std::string& capitals, std::string& smalls);

}  // namespace vk
