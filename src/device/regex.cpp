#include "device/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "base/log.h"

namespace vk {

namespace {

// Generous for any printed report (a few thousand steps per match), small enough that a
// pathological text gives up in milliseconds instead of hanging the user-interface thread.
constexpr uint32_t kMatchLimit = 2'000'000;
constexpr uint32_t kDepthLimit = 20'000;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;

// A match context (limits and JIT stack) per thread: a JIT stack must not be shared by two
// threads at once, but every pattern of one thread may use it.
class TThreadMatchContext {
 public:
  TThreadMatchContext() {
    FContext = pcre2_match_context_create(nullptr);
    if (!FContext) return;
    pcre2_set_match_limit(FContext, kMatchLimit);
    pcre2_set_depth_limit(FContext, kDepthLimit);
    FJitStack = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    if (FJitStack) pcre2_jit_stack_assign(FContext, nullptr, FJitStack);
  }
  ~TThreadMatchContext() {
    pcre2_match_context_free(FContext);
    pcre2_jit_stack_free(FJitStack);
  }
  TThreadMatchContext(const TThreadMatchContext&) = delete;
  TThreadMatchContext& operator=(const TThreadMatchContext&) = delete;
  pcre2_match_context* Get() const { return FContext; }

 private:
  pcre2_match_context* FContext = nullptr;
  pcre2_jit_stack* FJitStack = nullptr;
};

struct TMatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using TMatchDataPtr = std::unique_ptr<pcre2_match_data, TMatchDataFree>;

// What one thread matches with: its match context, and one match data block grown to the
// pattern with the most groups seen (a block made for each match cost a heap allocation per
// match). Exec copies the offsets out before anything else can match on the thread.
struct TMatchState {
  TThreadMatchContext context;
  TMatchDataPtr data;
  uint32_t capacity = 0;

  pcre2_match_data* Data(uint32_t pairs) {
    if (!data || capacity < pairs) {
      data.reset(pcre2_match_data_create(pairs, nullptr));
      capacity = data ? pairs : 0;
      if (!data) throw std::bad_alloc();
    }
    return data.get();
  }
};

#ifndef _WIN32
// The calling thread's state, for the length of one match.
class TMatchStateLease {
 public:
  TMatchState& Get() {
    thread_local TMatchState state;
    return state;
  }
};
#else
// MinGW runs a thread's thread_local destructors after the thread's emulated TLS block is
// gone, so a thread_local with a destructor crashes the thread as it ends (a serial worker after
// its line came back, a summary's writer). Here the states are lent from a pool instead: one per
// thread matching at the same moment.
class TMatchStateLease {
 public:
  TMatchStateLease() {
    std::lock_guard lock(Mutex());
    if (!Pool().empty()) {
      FState = std::move(Pool().back());
      Pool().pop_back();
    }
    if (!FState) FState = std::make_unique<TMatchState>();
  }
  ~TMatchStateLease() {
    std::lock_guard lock(Mutex());
    Pool().push_back(std::move(FState));
  }
  TMatchStateLease(const TMatchStateLease&) = delete;
  TMatchStateLease& operator=(const TMatchStateLease&) = delete;
  TMatchState& Get() { return *FState; }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::unique_ptr<TMatchState> >& Pool() {
    static std::vector<std::unique_ptr<TMatchState> > pool;
    return pool;
  }
  std::unique_ptr<TMatchState> FState;
};
#endif

std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0) return "unknown error";
  return reinterpret_cast<const char*>(buffer);
}

// The text of the innermost TValidUtf8Scope of this thread; null data when there is none.
thread_local std::string_view tValidText;
// The trace recording on this thread, if any.
thread_local TRegexTrace* tTrace = nullptr;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Whether the subject lies inside the text declared valid and starts and ends on character
// boundaries there: such a part of valid UTF-8 is valid UTF-8 itself.
bool KnownValid(std::string_view subject) {
  const std::string_view valid = tValidText;
  if (valid.data() == nullptr) return false;
  const auto begin = reinterpret_cast<uintptr_t>(valid.data());
  const auto end = begin + valid.size();
  const auto first = reinterpret_cast<uintptr_t>(subject.data());
  const auto last = first + subject.size();
  if (first < begin || last > end || first > last) return false;
  if (first < end && IsContinuationByte(subject.front())) return false;
  return last == end || !IsContinuationByte(valid[last - begin]);
}

}  // namespace

TValidUtf8Scope::TValidUtf8Scope(std::string_view validText) : FPrevious(tValidText) {
  // An empty text still has to count as a scope (an empty subject inside it is valid).
  tValidText = validText.data() ? validText : std::string_view("");
}

TValidUtf8Scope::~TValidUtf8Scope() {
  tValidText = FPrevious;
}

bool TValidUtf8Scope::Covers(std::string_view text) {
  return KnownValid(text);
}

struct TRegex::TCode {
  pcre2_code* code = nullptr;
  ~TCode() { pcre2_code_free(code); }
};

TRegex::TRegex(std::string_view pattern, unsigned options, std::string name)
    : FPattern(pattern), FName(std::move(name)), FCode(std::make_unique<TCode>()) {
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  if (!context) throw std::bad_alloc();
  pcre2_set_newline(context, PCRE2_NEWLINE_ANYCRLF);
  pcre2_set_bsr(context, PCRE2_BSR_ANYCRLF);

  uint32_t compileOptions = PCRE2_UTF;
  if (!(options & roNoMultiline)) compileOptions |= PCRE2_MULTILINE;
  if (options & roCaseless) compileOptions |= PCRE2_CASELESS;

  int error = 0;
  PCRE2_SIZE errorOffset = 0;
  FCode->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FPattern.data()), FPattern.size(),
                              compileOptions, &error, &errorOffset, context);
  pcre2_compile_context_free(context);
  if (!FCode->code) {
    throw std::invalid_argument("regular expression " + LogName() + ": " + ErrorText(error) +
                                " at offset " + std::to_string(errorOffset));
  }
  // Without JIT support the interpreter does the same work, only slower.
  FJit = pcre2_jit_compile(FCode->code, PCRE2_JIT_COMPLETE) == 0;

  pcre2_pattern_info(FCode->code, PCRE2_INFO_CAPTURECOUNT, &FGroupCount);
  uint32_t nameCount = 0;
  uint32_t entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(FCode->code, PCRE2_INFO_NAMECOUNT, &nameCount);
  pcre2_pattern_info(FCode->code, PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(FCode->code, PCRE2_INFO_NAMETABLE, &table);
  for (uint32_t i = 0; i < nameCount; ++i) {
    PCRE2_SPTR entry = table + static_cast<size_t>(i) * entrySize;
    const int number = (entry[0] << 8) | entry[1];
    FNames.emplace_back(reinterpret_cast<const char*>(entry + 2), number);
  }
}

TRegex::~TRegex() = default;

namespace {

// Names are a few letters long: compared byte by byte here, as std::equal becomes a call to
// memcmp, which costs more than the compare.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

}  // namespace

int TRegex::GroupNumber(std::string_view name) const {
  for (const auto& [groupName, number] : FNames) {
    if (SameName(groupName, name)) return number;
  }
  return -1;
}

void TRegex::LogFailure(int rc) const {
  switch (rc) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
      AddPeerLog(llWarning, "TRegex.Match", "match given up (%s), counted as no match: %s",
                 {ErrorText(rc), LogName()});
      break;
    default:
      AddPeerLog(llWarning, "TRegex.Match", "match failed (%s): %s", {ErrorText(rc), LogName()});
      break;
  }
}

int TRegex::Exec(std::string_view subject, size_t start, unsigned flags, TRegexMatch& match) const {
  TMatchStateLease lease;
  pcre2_match_data* data = lease.Get().Data(FGroupCount + 1);
  if (KnownValid(subject)) flags |= PCRE2_NO_UTF_CHECK;
  const int rc = pcre2_match(FCode->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                             subject.size(), start, flags, data, lease.Get().context.Get());
  if (rc < 0) return rc;

  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  match.FRegex = this;
  match.FSubject = subject;
  match.ResetSpans(FGroupCount + 1);
  // rc == 0 cannot happen with match data holding every group; take every group then.
  const uint32_t set = rc == 0 ? FGroupCount + 1 : static_cast<uint32_t>(rc);
  for (uint32_t i = 0; i < set && i <= FGroupCount; ++i) {
    const PCRE2_SIZE groupStart = ovector[2 * i];
    const PCRE2_SIZE groupEnd = ovector[2 * i + 1];
    if (groupStart == PCRE2_UNSET || groupEnd == PCRE2_UNSET || groupStart > groupEnd ||
        groupEnd > subject.size()) {
      continue;
    }
    match.Span(i) = {groupStart, groupEnd};
  }
  if (match.Span(0).first == TRegexMatch::kUnset) {
    // Only \K inside a look-around can put the start after the end; treat it as empty.
    const size_t end = std::min<size_t>(ovector[1], subject.size());
    match.Span(0) = {end, end};
  }
  return rc;
}

bool TRegex::Match(std::string_view subject, TRegexMatch& match, size_t start) const {
  if (tTrace) tTrace->Record(*this, subject, start, false);
  // Exec sets every part of a match it finds.
  if (start <= subject.size()) {
    const int rc = Exec(subject, start, 0, match);
    if (rc >= 0) return true;
    if (rc != PCRE2_ERROR_NOMATCH) LogFailure(rc);
  }
  match.Clear();
  return false;
}

bool TRegex::IsMatch(std::string_view subject) const {
  TRegexMatch match;
  return Match(subject, match);
}

std::vector<TRegexMatch> TRegex::MatchAll(std::string_view subject) const {
  std::vector<TRegexMatch> matches;
  ForEachMatch(subject, [&matches](const TRegexMatch& match) { matches.push_back(match); });
  return matches;
}

bool TRegex::NextMatch(std::string_view subject, TMatchCursor& cursor, TRegexMatch& match) const {
  if (cursor.done) return false;
  if (!cursor.started) {
    cursor.started = true;
    if (tTrace) tTrace->Record(*this, subject, 0, true);
  }
  for (;;) {
    // The first attempt checks the subject; the later ones start on character boundaries of a
    // subject already known to be valid.
    const int rc = Exec(subject, cursor.offset, cursor.flags | cursor.check, match);
    if (rc == PCRE2_ERROR_NOMATCH) {
      if (cursor.flags == 0) break;
      // No non-empty match where the empty one was: move one character on (a CR LF pair as one).
      cursor.flags = 0;
      size_t& offset = cursor.offset;
      ++offset;
      if (offset < subject.size() && subject[offset - 1] == '\r' && subject[offset] == '\n') {
        ++offset;
      }
      while (offset < subject.size() &&
             (static_cast<unsigned char>(subject[offset]) & 0xC0) == 0x80) {
        ++offset;
      }
      if (offset > subject.size()) break;
      continue;
    }
    if (rc < 0) {
      LogFailure(rc);
      break;
    }
    cursor.check = PCRE2_NO_UTF_CHECK;
    const size_t start = match.Span(0).first;
    const size_t end = match.Span(0).second;
    if (start == end) {
      if (end >= subject.size()) cursor.done = true;
      cursor.flags = PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    } else {
      cursor.flags = 0;
    }
    // A match ending before the attempt's start (possible only with \K) must not loop forever.
    if (end < cursor.offset) cursor.done = true;
    cursor.offset = end;
    return true;
  }
  cursor.done = true;
  return false;
}

TRegexTrace::TRegexTrace() {
  tTrace = this;
}

TRegexTrace::~TRegexTrace() {
  Stop();
}

void TRegexTrace::Stop() {
  if (FRecording && tTrace == this) tTrace = nullptr;
  FRecording = false;
}

void TRegexTrace::Record(const TRegex& regex, std::string_view subject, size_t start, bool all) {
  // A subject inside the text a parser declared valid is kept as its place in that text, so that
  // the replay skips PCRE2's check where the parser's matching skipped it.
  const bool scoped = KnownValid(subject);
  const std::string_view text = scoped ? tValidText : subject;
  // The parsers run many patterns over one text: it is kept once.
  size_t index = FTexts.size();
  for (size_t i = FTexts.size(); i-- > 0;) {
    if (FTexts[i].scoped == scoped && FTexts[i].text == text) {
      index = i;
      break;
    }
  }
  if (index == FTexts.size()) FTexts.push_back({std::string(text), scoped});
  const size_t offset = scoped ? static_cast<size_t>(subject.data() - text.data()) : 0;
  FCalls.push_back({&regex, index, offset, subject.size(), start, all});
}

size_t TRegexTrace::Replay() const {
  TRegexTrace* const recording = tTrace;
  const std::string_view outerValid = tValidText;
  tTrace = nullptr;
  size_t found = 0;
  // What the parsers pay for the declaration: one check of each text they declared valid.
  for (const TText& t : FTexts) {
    if (t.scoped && !IsValidUtf8(t.text)) throw std::logic_error("a traced text is not UTF-8");
  }
  TRegexMatch match;
  for (const TCall& call : FCalls) {
    const TText& t = FTexts[call.text];
    tValidText = t.scoped ? std::string_view(t.text) : std::string_view();
    const std::string_view subject = std::string_view(t.text).substr(call.offset, call.size);
    if (call.all) {
      // Counted as they come: the parsers that want all matches do not keep them either.
      call.regex->ForEachMatch(subject, [&found](const TRegexMatch&) { ++found; });
    } else {
      found += call.regex->Match(subject, match, call.start) ? 1 : 0;
    }
  }
  tValidText = outerValid;
  tTrace = recording;
  return found;
}

void TRegexMatch::Clear() {
  FRegex = nullptr;
  FSubject = {};
  FCount = 0;
  FMore.clear();
}

void TRegexMatch::ResetSpans(size_t count) {
  FCount = count;
  const TSpan unset{kUnset, kUnset};
  for (size_t i = 0; i < std::min(count, kInlineSpans); ++i) FInline[i] = unset;
  FMore.assign(count > kInlineSpans ? count - kInlineSpans : 0, unset);
}

std::string_view TRegexMatch::SpanText(int number) const {
  if (number < 0 || static_cast<size_t>(number) >= FCount) return {};
  const auto& [start, end] = Span(number);
  if (start == kUnset) return {};
  return FSubject.substr(start, end - start);
}

std::string TRegexMatch::Group(std::string_view name) const {
  if (!FRegex) return {};
  return std::string(SpanText(FRegex->GroupNumber(name)));
}

std::string_view TRegexMatch::GroupView(std::string_view name) const {
  if (!FRegex) return {};
  return SpanText(FRegex->GroupNumber(name));
}

std::string TRegexMatch::Group(int number) const {
  return std::string(SpanText(number));
}

bool TRegexMatch::HasGroup(std::string_view name) const {
  if (!FRegex) return false;
  const int number = FRegex->GroupNumber(name);
  return number >= 0 && static_cast<size_t>(number) < FCount && Span(number).first != kUnset;
}

}  // namespace vk
