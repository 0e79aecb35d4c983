/*
 * Checks the conversions between UTF-8 and UTF-16, the stepping and counting of characters, and
 * the folding of letter case. Broken input gets as much attention as good text: UTF-8 is replaced
 * byte by byte, UTF-16 by lone surrogate, while case folding leaves invalid bytes alone. Related
 * functions are held against each other on the same text, so a change to one that its partner does
 * not follow shows up here.
 */
#include "base/text_utf.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

// Writes each unit low byte first, so U+0142 gives 42 01. A surrogate pair is two units and gives
// four bytes.
std::string LeBytes(std::u16string_view units) {
  std::string bytes;
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

// What each invalid form decodes to: one U+FFFD per byte that starts no valid sequence, the
// valid text around it kept.
TEST(TextUtfTest, InvalidUtf8BecomesOneReplacementPerByte) {
  const struct {
    const char* name;
    std::string text;
    std::u16string utf16;
  } cases[] = {
      {"ascii", "abc", u"abc"},
      {"two, three and four bytes", "\xC5\x81\xE2\x82\xAC\xF0\x9F\x98\x80", u"Ł€\U0001F600"},
      {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
      {"overlong '/'", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"no lead of that length", "\xF8\x88", u"\uFFFD\uFFFD"},
      {"cut at the end", "a\xE2\x82", u"a\uFFFD\uFFFD"},
      {"cut by ascii", "\xE2\x82z", u"\uFFFD\uFFFDz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.text), c.utf16);
    EXPECT_EQ(Utf16Length(c.text), c.utf16.size());
    // Validity is expected exactly where the decoded text holds no U+FFFD. This works only while
    // no case contains a genuine, validly encoded U+FFFD.
    EXPECT_EQ(IsValidUtf8(c.text), c.utf16.find(u'\uFFFD') == std::u16string::npos);
  }
}

TEST(TextUtfTest, NextUtf8StepsOverOneByteOfAnInvalidSequence) {
  const std::string text = "\xE2\x82\xAC\xC0\xAFx";
  size_t pos = 0;
  char32_t cp = 0;
  ASSERT_TRUE(NextUtf8(text, pos, cp));
  EXPECT_EQ(cp, U'€');
  EXPECT_EQ(pos, 3u);
  // A failed step still moves on by one byte, here from 3 to 4, so a loop over broken text always
  // ends. The stray AF at 4 then gives one replacement, and the x at 5 brings the position to the
  // end, 6.
  EXPECT_FALSE(NextUtf8(text, pos, cp));
  EXPECT_EQ(pos, 4u);
  EXPECT_EQ(NextUtf8OrReplacement(text, pos), kReplacementChar);
  EXPECT_EQ(NextUtf8OrReplacement(text, pos), U'x');
  EXPECT_EQ(pos, text.size());
}

TEST(TextUtfTest, Utf8RoundTripsThroughUtf16) {
  // The text covers sequences of one to four bytes, up to U+10FFFF, the last code point, which
  // takes the surrogate pair DBFF DFFF.
  const std::string text = "zażółć gęślą jaźń € \U0001F600 \U0010FFFF \x7F";
  const std::u16string units = Utf8ToUtf16(text);
  EXPECT_EQ(Utf16BytesToUtf8(LeBytes(units), false), text);
  std::string big;
  for (char16_t u : units) {
    big += static_cast<char>(u >> 8);
    big += static_cast<char>(u & 0xFF);
  }
  // The flag tells the byte order: true reads the high byte first, false the low byte.
  EXPECT_EQ(Utf16BytesToUtf8(big, true), text);
  std::string appended;
  for (char32_t cp : {U'a', U'ł', U'€', U'\U0001F600'}) AppendUtf8(appended, cp);
  EXPECT_EQ(appended, "ał€\U0001F600");
}

TEST(TextUtfTest, LoneSurrogatesAndAnOddByteOfUtf16) {
  // The bytes 3D D8 are the high surrogate D83D, and 00 DE the low one DE00; that string needs its
  // explicit length because it starts with a NUL. A lone half becomes one U+FFFD and the letter
  // after it is kept, while an odd last byte is dropped without a replacement.
  const struct {
    const char* name;
    std::string bytes;
    std::string utf8;
  } cases[] = {
      {"pair", LeBytes(u"\U0001F600"), "\U0001F600"},
      {"high alone at the end", LeBytes(u"a") + "\x3D\xD8", "a\xEF\xBF\xBD"},
      {"high before a letter", "\x3D\xD8" + LeBytes(u"b"),
       "\xEF\xBF\xBD"
       "b"},
      {"low alone", std::string("\x00\xDE", 2) + LeBytes(u"c"),
       "\xEF\xBF\xBD"
       "c"},
      {"odd last byte", LeBytes(u"ab") + "c", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16BytesToUtf8(c.bytes, false), c.utf8);
  }
}

TEST(TextUtfTest, LengthsInCharactersAndUtf16Units) {
  EXPECT_EQ(Utf8Length(""), 0u);
  EXPECT_EQ(Utf8Length("Łódź"), 4u);
  EXPECT_EQ(Utf8Length("\U0001F600"), 1u);
  EXPECT_EQ(Utf16Length("Łódź"), 4u);
  EXPECT_EQ(Utf16Length("\U0001F600"), 2u);
}

TEST(TextUtfTest, FoldCaseSetsLetterCaseAside) {
  struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"ZAŻÓŁĆ GĘŚLĄ JAŹŃ", "zażółć gęślą jaźń"},
      {"zażółć gęślą jaźń", "zażółć gęślą jaźń"},
      {"Łucja Żółkiewska-Ąę", "łucja żółkiewska-ąę"},
      {"ÄÖÜ ß Ÿ ×", "äöü ß ÿ ×"},            // ß has no capital here; × is no letter
      {"ŠČŘŽ ŇŤĎ Ő Ű Ŀ", "ščřž ňťď ő ű ŀ"},  // the three runs of Latin Extended-A
      {"İı", "İı"},                          // the Turkish I's have no plain pair
      {"ПРИВЕТ Ёж ΣΩ", "привет ёж σω"},
      {"Nr 12/2026 (KX-30)", "nr 12/2026 (kx-30)"},
      {"\xC5 A \xFF", "\xC5 a \xFF"},  // invalid bytes stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.text), c.folded) << c.text;
}

// The table a database folds by gives what FoldCase gives, letter for letter.
TEST(TextUtfTest, FoldCasePairsMatchFoldCase) {
  std::string capitals, smalls;
  FoldCasePairs(capitals, smalls);
  EXPECT_EQ(Utf8Length(capitals), Utf8Length(smalls));
  // Folding all the capitals at once must give the small letters in the same order, so the letters
  // at equal positions form a pair.
  EXPECT_EQ(FoldCase(capitals), smalls);
  for (const char* letter : {"Ą", "Ć", "Ę", "Ł", "Ń", "Ó", "Ś", "Ź", "Ż"})
    EXPECT_NE(capitals.find(letter), std::string::npos) << letter;
  EXPECT_EQ(capitals.find_first_of("ABCXYZabc'"), std::string::npos);  // ASCII is lower()'s
}

}  // namespace
}  // namespace vk
