// Regular expressions of the report parsers: PCRE2 in UTF mode, multi-line, any line break (CR, LF,
// CR LF) ending a line, compiled once and JIT-compiled when the library can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_utf.h"

namespace vk {

class TRegex;
class TRegexTrace;

// One match of a TRegex. It refers to the subject it was found in and to the TRegex that found
// it; both must outlive it.
class TRegexMatch {
 public:
  // The text of a named group exactly as matched; "" when the group did not take part.
  std::string Group(std::string_view name) const;
  // The same without a copy; valid as long as the subject.
  std::string_view GroupView(std::string_view name) const;
  // The same for a numbered group (0 = the whole match).
  std::string Group(int number) const;
  // The same without a copy, for a group number the caller looked up once (TRegex::GroupNumber);
  // "" for -1.
  std::string_view GroupView(int number) const { return SpanText(number); }
  // Whether the named group took part in the match (it may still have matched "").
  bool HasGroup(std::string_view name) const;
  // Byte offsets of the whole match in the subject.
  size_t Start() const { return FCount == 0 ? 0 : Span(0).first; }
  size_t End() const { return FCount == 0 ? 0 : Span(0).second; }

 private:
  friend class TRegex;
  using TSpan = std::pair<size_t, size_t>;  // [start, end), kUnset if the group is unset
  static constexpr size_t kUnset = static_cast<size_t>(-1);
  // The report patterns have a handful of groups: held inline, a match costs no allocation.
  static constexpr size_t kInlineSpans = 8;
  std::string_view SpanText(int number) const;
  // No match, as a match that was never made.
  void Clear();
  void ResetSpans(size_t count);
  TSpan& Span(size_t number) {
    return number < kInlineSpans ? FInline[number] : FMore[number - kInlineSpans];
  }
  const TSpan& Span(size_t number) const {
    return number < kInlineSpans ? FInline[number] : FMore[number - kInlineSpans];
  }

  const TRegex* FRegex = nullptr;
  std::string_view FSubject;
  size_t FCount = 0;  // groups, the whole match included
  std::array<TSpan, kInlineSpans> FInline;
  std::vector<TSpan> FMore;
};

class TRegex {
 public:
  enum TOptions : unsigned {
    roDefault = 0,       // multi-line, case-sensitive
    roCaseless = 1u,     // matched without regard to letter case
    roNoMultiline = 2u,  // "^" and "$" anchor at the subject's ends only
  };

  // Raises std::invalid_argument with PCRE2's message and offset when the pattern is broken.
  // The name, when given, stands for the pattern text in log entries.
  explicit TRegex(std::string_view pattern, unsigned options = roDefault, std::string name = {});
  ~TRegex();
  TRegex(const TRegex&) = delete;
  TRegex& operator=(const TRegex&) = delete;

  // The first match at or after the byte offset start (which must lie on a character boundary).
  // A subject that is not valid UTF-8, or a match that runs into the match or depth limit,
  // gives no match and a warning in the log.
  bool Match(std::string_view subject, TRegexMatch& match, size_t start = 0) const;
  // The successive non-overlapping matches from the start of the subject. After an empty match
  // the next attempt must find a non-empty match at the same place or moves one character on.
  std::vector<TRegexMatch> MatchAll(std::string_view subject) const;
  // The matches of MatchAll handed to onMatch one after the other, without keeping them: the
  // match given is valid during the call only.
  template <class TOnMatch>
  void ForEachMatch(std::string_view subject, TOnMatch&& onMatch) const {
    TMatchCursor cursor;
    TRegexMatch match;
    while (NextMatch(subject, cursor, match)) onMatch(static_cast<const TRegexMatch&>(match));
  }
  bool IsMatch(std::string_view subject) const;

  const std::string& Pattern() const { return FPattern; }
  // The group number of a name, -1 when the pattern has no such group.
  int GroupNumber(std::string_view name) const;
  bool JitCompiled() const { return FJit; }

 private:
  struct TCode;
  friend class TRegexTrace;
  // Where the successive matches of one subject have got to.
  struct TMatchCursor {
    size_t offset = 0;
    unsigned flags = 0;  // PCRE2 options of the next attempt after an empty match
    unsigned check = 0;  // PCRE2_NO_UTF_CHECK once the subject was checked
    bool started = false;
    bool done = false;
  };
  // The next of the successive matches; false when there is none.
  bool NextMatch(std::string_view subject, TMatchCursor& cursor, TRegexMatch& match) const;
  // The raw PCRE2 result code (>= 0 match, PCRE2_ERROR_NOMATCH, or another error).
  int Exec(std::string_view subject, size_t start, unsigned flags, TRegexMatch& match) const;
  void LogFailure(int rc) const;
  const std::string& LogName() const { return FName.empty() ? FPattern : FName; }

  std::string FPattern;
  std::string FName;
  std::unique_ptr<TCode> FCode;
  bool FJit = false;
  uint32_t FGroupCount = 0;
  std::vector<std::pair<std::string, int>> FNames;
};

// Records the matching done on this thread while it lives: which pattern ran over which subject,
// for the first match or for all of them. A benchmark replays it to measure the matching a parser
// asks for without the parser around it, so that what it measures follows the parser's own
// patterns. Traces do not nest; matching costs one thread-local test while none is recording.
class TRegexTrace {
 public:
  TRegexTrace();
  ~TRegexTrace();
  TRegexTrace(const TRegexTrace&) = delete;
  TRegexTrace& operator=(const TRegexTrace&) = delete;

  // Stops recording; Replay may be called before or after.
  void Stop();
  // Makes the recorded calls again, alone: each text the parsers declared valid UTF-8 is checked
  // once and the matches over it skip PCRE2's check, as theirs did; a subject outside such a
  // text is checked by PCRE2 at every call, as it was. Successive matches are counted, not
  // kept. The number of matches found.
  size_t Replay() const;
  size_t Calls() const { return FCalls.size(); }

 private:
  friend class TRegex;
  struct TText {
    std::string text;
    bool scoped;  // declared valid by a TValidUtf8Scope while it was matched
  };
  struct TCall {
    const TRegex* regex;
    size_t text;    // index into FTexts
    size_t offset;  // the subject within the text
    size_t size;
    size_t start;
    bool all;
  };
  void Record(const TRegex& regex, std::string_view subject, size_t start, bool all);

  std::vector<TText> FTexts;
  std::vector<TCall> FCalls;
  bool FRecording = true;
};

// Declares a text valid UTF-8 to every match made on this thread while the scope lives, so that
// the patterns run over it (or over a part of it cut at character boundaries) skip the check
// that each match would otherwise make over the whole subject. The text must really be valid
// (check it with IsValidUtf8 first) and must not change or move while the scope lives. Scopes
// nest; the innermost one is the one that counts.
class TValidUtf8Scope {
 public:
  explicit TValidUtf8Scope(std::string_view validText);
  ~TValidUtf8Scope();
  // Whether text is known valid on this thread: a part of the innermost scope's text cut at
  // character boundaries.
  static bool Covers(std::string_view text);
  TValidUtf8Scope(const TValidUtf8Scope&) = delete;
  TValidUtf8Scope& operator=(const TValidUtf8Scope&) = delete;

 private:
  std::string_view FPrevious;
};

}  // namespace vk
