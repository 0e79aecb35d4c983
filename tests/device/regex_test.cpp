// The regular-expression engine of the parsers: line breaks, named groups, successive matches,
// UTF-8 subjects and the limits that keep a hostile text from hanging the program.
#include "device/regex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "base/log.h"
#include "support/log_capture.h"

namespace vk {
namespace {

// The texts of MatchAll, after checking that ForEachMatch hands over the same matches.
std::vector<std::string> AllTexts(const TRegex& re, std::string_view subject) {
  std::vector<std::string> texts;
  for (const auto& m : re.MatchAll(subject)) texts.push_back(m.Group(0));
  std::vector<std::string> handed;
  re.ForEachMatch(subject, [&handed](const TRegexMatch& m) { handed.push_back(m.Group(0)); });
  EXPECT_EQ(handed, texts) << subject;
  return texts;
}

TEST(RegexTest, EveryLineBreakEndsALine) {
  const TRegex re(R"(^(?<line>.*)$)");
  // CR LF, a lone CR and a lone LF each end a line; the dot never takes a CR.
  EXPECT_EQ(AllTexts(re, "a\r\nb\rc\nd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  TRegexMatch m;
  ASSERT_TRUE(TRegex(R"(x$)").Match("x\r\ny", m));
  EXPECT_EQ(m.Start(), 0u);
  // \s and \R take CR and LF alike.
  EXPECT_TRUE(TRegex(R"(a\s+b)").IsMatch("a\r\n\r\nb"));
  EXPECT_TRUE(TRegex(R"(a\Rb)").IsMatch("a\rb"));
  EXPECT_FALSE(TRegex(R"(a.b)").IsMatch("a\rb"));
}

TEST(RegexTest, MultiLineUnlessAskedOtherwise) {
  EXPECT_TRUE(TRegex("^b$").IsMatch("a\nb\nc"));
  EXPECT_FALSE(TRegex("^b$", TRegex::roNoMultiline).IsMatch("a\nb\nc"));
}

TEST(RegexTest, CaselessOnlyWhenMarked) {
  EXPECT_FALSE(TRegex("suma").IsMatch("SUMA 1"));
  EXPECT_TRUE(TRegex("suma", TRegex::roCaseless).IsMatch("SUMA 1"));
  // Letters outside ASCII fold too.
  EXPECT_TRUE(TRegex("wpłata", TRegex::roCaseless).IsMatch("WPŁATA"));
}

TEST(RegexTest, NamedGroupsAsMatched) {
  const TRegex re(R"((?<a>\d+)(?<opt>x)?\s*(?<b>\S*))");
  TRegexMatch m;
  ASSERT_TRUE(re.Match("  12  ab ", m));
  EXPECT_EQ(m.Group("a"), "12");
  EXPECT_EQ(m.Group("b"), "ab");
  EXPECT_FALSE(m.HasGroup("opt"));
  EXPECT_EQ(m.Group("opt"), "");
  EXPECT_EQ(m.Group("nosuch"), "");
  EXPECT_EQ(re.GroupNumber("b"), 3);
  EXPECT_EQ(re.GroupNumber("nosuch"), -1);
}

TEST(RegexTest, CharactersNotBytes) {
  const TRegex re(R"(^(?<c>.)(?<rest>.{2})$)");
  TRegexMatch m;
  ASSERT_TRUE(re.Match("żół", m));
  EXPECT_EQ(m.Group("c"), "ż");
  EXPECT_EQ(m.Group("rest"), "ół");
}

TEST(RegexTest, SuccessiveMatchesDoNotOverlap) {
  EXPECT_EQ(AllTexts(TRegex(R"(\d\d)"), "12345"), (std::vector<std::string>{"12", "34"}));
  EXPECT_TRUE(TRegex("z").MatchAll("abc").empty());
}

TEST(RegexTest, EmptyMatchesAdvanceOneCharacter) {
  // As Perl: an empty match, then the non-empty one at the same place is tried first.
  EXPECT_EQ(AllTexts(TRegex("x*"), "axxb"), (std::vector<std::string>{"", "xx", "", ""}));
  // A multi-byte character and a CR LF pair are stepped over whole.
  const auto at = [](const TRegex& re, std::string_view s) {
    std::vector<size_t> starts;
    for (const auto& m : re.MatchAll(s)) starts.push_back(m.Start());
    return starts;
  };
  EXPECT_EQ(at(TRegex(""), "żb"), (std::vector<size_t>{0, 2, 3}));
  EXPECT_EQ(at(TRegex("(?=b)|$"), "a\r\nb"), (std::vector<size_t>{1, 3, 4}));
}

// A trace keeps the calls made while it records and makes them again, alone.
TEST(RegexTest, TraceReplaysTheRecordedMatching) {
  const TRegex digits(R"(\d+)");
  const TRegex word(R"([a-z]+)");
  TRegexTrace trace;
  {
    const std::string subject = "ab 12 cd 345";
    TRegexMatch m;
    EXPECT_TRUE(word.Match(subject, m));
    EXPECT_EQ(digits.MatchAll(subject).size(), 2u);
    EXPECT_FALSE(digits.IsMatch("none"));
    // Parts of a text declared valid, as the parsers match them: each at its own place.
    const std::string text = "żółw 12\nab 7 8";
    const TValidUtf8Scope valid(text);
    const std::string_view line = std::string_view(text).substr(text.find('\n') + 1);
    EXPECT_EQ(digits.MatchAll(line).size(), 2u);
    EXPECT_TRUE(digits.Match(text, m, text.find('1')));
  }  // the subjects are gone: the trace keeps its own copies
  trace.Stop();
  EXPECT_FALSE(word.IsMatch("123"));  // after Stop: not recorded
  EXPECT_EQ(trace.Calls(), 5u);
  EXPECT_EQ(trace.Replay(), 6u);  // 1 + 2 + 0 + 2 + 1 matches
  EXPECT_EQ(trace.Replay(), 6u);  // replaying records nothing more
  EXPECT_EQ(trace.Calls(), 5u);
}

TEST(RegexTest, BrokenPatternRaises) {
  EXPECT_THROW(TRegex("(?<x>a"), std::invalid_argument);
}

TEST(RegexTest, InvalidUtf8IsNoMatchAndAWarning) {
  test::TLogCapture capture;
  const TRegex re("a", TRegex::roDefault, "probe pattern");
  TRegexMatch m;
  EXPECT_FALSE(re.Match("a\xC3", m));
  EXPECT_TRUE(re.MatchAll("\xFF"
                          "a")
                  .empty());
  const auto warnings = capture.Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("probe pattern"), std::string::npos);
}

// Text declared valid skips the check, and so may its parts cut at character boundaries; a part
// cut inside a character, or any other text, is still checked.
TEST(RegexTest, ValidTextScopeCoversOnlyWholeCharacters) {
  test::TLogCapture capture;
  const TRegex re(".", TRegex::roDefault, "probe pattern");
  const std::string text = "zażółć gęślą";
  TRegexMatch m;
  {
    const TValidUtf8Scope scope(text);
    EXPECT_TRUE(re.Match(text, m));
    EXPECT_EQ(re.MatchAll(std::string_view(text).substr(2, 4)).size(), 2u);  // "ż" "ó"
    EXPECT_FALSE(re.Match(std::string_view(text).substr(3, 2), m));          // inside "ż"
    EXPECT_FALSE(re.Match(std::string_view(text).substr(2, 1), m));          // half of "ż"
    EXPECT_FALSE(re.Match("\xFF", m));                                       // another text
  }
  EXPECT_FALSE(re.Match(std::string_view(text).substr(3, 2), m));
  EXPECT_EQ(capture.Warnings().size(), 4u);
}

TEST(RegexTest, RunawayBacktrackingGivesUp) {
  test::TLogCapture capture;
  const TRegex re(R"(^(a|aa)+$)");
  const std::string subject = std::string(60, 'a').append("!");
  TRegexMatch m;
  EXPECT_FALSE(re.Match(subject, m));
  EXPECT_TRUE(re.MatchAll(subject).empty());
  const auto warnings = capture.Warnings();
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find(re.Pattern()), std::string::npos);
}

TEST(Utf8Test, ValidityAndRepair) {
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  };
  const std::string fffd = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"", true, ""},
      {"zażółć", true, "zażółć"},
      {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + fffd + "b"},
      {"\xC3", false, fffd},                                   // cut short
      {"\xC0\xAF", false, fffd + fffd},                        // overlong
      {"\xED\xA0\x80", false, fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
      {std::string("a\0b", 3), true, std::string("a\0b", 3)},
      // Past the first eight ASCII bytes, which are skipped as a whole.
      {"abcdefghij\xFF", false, "abcdefghij" + fffd},
      {"abcdefgh\xC3", false, "abcdefgh" + fffd},
      {"abcdefghijkl\xC5\xBC"
       "abcdefgh",
       true,
       "abcdefghijkl\xC5\xBC"
       "abcdefgh"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.in), c.valid) << c.in;
    EXPECT_EQ(MakeValidUtf8(c.in), c.repaired) << c.in;
    EXPECT_TRUE(IsValidUtf8(MakeValidUtf8(c.in)));
  }
}

}  // namespace
}  // namespace vk
