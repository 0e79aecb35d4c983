#include "device/dev_controller.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <optional>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/format.h"
#include "base/local_time.h"
#include "base/log.h"
#include "base/text_utf.h"
#include "device/device_types.h"
#include "device/json_text.h"
#include "device/regex.h"

namespace vk {

const char* SectionKey(TSectionType section) {
  switch (section) {
    case stHeader:
      return "header";
    case stTitle:
      return "title";
    case stData:
      return "data";
    case stSummary:
      return "summary";
    case stSerialNo:
      return "serialNo";
  }
  throw std::invalid_argument("unknown section type");
}

void TCommandHnd::RegisterCommand(TSectionType section, TSectionParser method, bool compactJson) {
  const auto index = static_cast<size_t>(section);
  if (index >= FSlots.size()) throw std::invalid_argument("unknown section type");
  TSlot& slot = FSlots[index];
  if (slot.registered) throw std::invalid_argument("Duplicates not allowed");
  slot.parser = std::move(method);
  slot.registered = true;
  slot.compactJson = compactJson;
}

bool TCommandHnd::Execute(TSectionType section, const std::string& data, std::string& value) const {
  value.clear();
  const TSlot* slot = Slot(section);
  if (!slot || !slot->registered || !slot->parser) {
    throw std::runtime_error("No register method for this section");
  }
  value = slot->parser(data);
  return true;
}

TDevController::TDevController() : FCmdHnd(std::make_unique<TCommandHnd>()) {}

TDevController::~TDevController() {
  if (FcomPort && FcomPort->Active()) {
    try {
      FcomPort->SetActive(false);
    } catch (const std::exception& e) {
      AddToLog(llError, "TDevController.Destroy", e.what());
    }
  }
  FcomPort.reset();
  FCmdHnd.reset();
  FSectionTag.clear();
}

void TDevController::Create(const std::string& port, bool asTask) {
  registerSections();
  if (!prepareSerialPort(port, asTask)) {
    throw std::runtime_error(Format("Can't prepare com port %s", {port}));
  }
}

bool TDevController::prepareSerialPort(const std::string& port, bool asTask) {
  try {
    const std::string settings = Format(
        "Port=%s;PortIni=%s,8,N,1;ReadIntervalTimeout=100;ReadTotalTimeoutConstant=5000;"
        "WriteTotalTimeoutMultiplier=100;WriteTotalTimeoutConstant=2500",
        {port, RsBoundRate()});
    FcomPort = std::make_unique<TRS232>(settings, RsEOT(), asTask, RsReportStart());
    FcomPort->SetReadMaxCount(10240);
    return true;
  } catch (const std::exception& e) {
    AddToLog(llError, "TDevController.prepareSerialPort", "port: %s, asTask: %s (%s)",
             {port, asTask ? "True" : "False", e.what()});
    throw;
  }
}

std::string TDevController::DeviceNameByType(uint8_t type) {
  const TDeviceTypeInfo* info = FindDeviceType(type);
  return info ? info->displayName : kNoDeviceName;
}

namespace {

// The local time of the last second a document was dated in on this thread: reports come many
// a second while parsing in bulk, and the conversion costs as much as a small report's parsing.
// Trivially destructible, as a thread_local must be here (see the match states in regex.cpp).
struct TLocalSecond {
  std::time_t seconds = -1;
  std::tm tm{};
};
thread_local TLocalSecond tLocalSecond;

}  // namespace

namespace {

// The moment of parsing as a document writes it, without a string of its own to allocate.
struct TDocumentTime {
  char text[24];
  std::string_view View() const { return {text, sizeof text}; }
};

TDocumentTime DocumentTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  if (tLocalSecond.seconds != seconds) tLocalSecond = {seconds, LocalTime(seconds)};
  const std::tm& tm = tLocalSecond.tm;
  // Written digit by digit: formatting through printf costs more than the rest of a small report.
  TDocumentTime time{};
  std::memcpy(time.text, "0000-00-00T00:00:00.000Z", sizeof time.text);
  const auto put = [&time](size_t end, int value, int digits) {
    for (int k = 0; k < digits; ++k, value /= 10) {
      time.text[end - k] = static_cast<char>('0' + value % 10);
    }
  };
  put(3, tm.tm_year + 1900, 4);
  put(6, tm.tm_mon + 1, 2);
  put(9, tm.tm_mday, 2);
  put(12, tm.tm_hour, 2);
  put(15, tm.tm_min, 2);
  put(18, tm.tm_sec, 2);
  put(22, static_cast<int>(millis.count()), 3);
  return time;
}

}  // namespace

std::string TDevController::DocumentTimeNow() {
  return std::string(DocumentTime().View());
}

std::string TDevController::SerializeDocument(const TJsonDocument& document) {
  // Values come from matches on valid UTF-8, so the replacement is only a last guard.
  return document.dump(-1, ' ', false, TJsonDocument::error_handler_t::replace);
}

namespace {

// The length of the run of plain JSON string bytes at the start of text, eight bytes at a time
// while none of them is a control character, '"' or '\\'.
size_t PlainJsonRun(const char* p, const char* end) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  const auto hasZero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighBits) != 0; };
  const char* const start = p;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    const bool control = ((word - kOnes * 0x20) & ~word & kHighBits) != 0;
    if (control || hasZero(word ^ (kOnes * '"')) || hasZero(word ^ (kOnes * '\\'))) break;
    p += 8;
  }
  while (p < end && kPlainJsonByte(*p)) ++p;
  return static_cast<size_t>(p - start);
}

// Whether a parser's text can go into the document as it stands: valid JSON without white space
// between its tokens (what every parser writes). Anything else is rebuilt by the JSON library.
class TCompactJsonCheck {
 public:
  explicit TCompactJsonCheck(std::string_view json) : FText(json) {}
  bool Valid() { return Value(0) && FPos == FText.size(); }

 private:
  static constexpr int kMaxDepth = 64;

  bool Value(int depth) {
    if (FPos >= FText.size() || depth > kMaxDepth) return false;
    switch (FText[FPos]) {
      case '{':
        return Object(depth);
      case '[':
        return Array(depth);
      case '"':
        return String();
      case 't':
        return Literal("true");
      case 'f':
        return Literal("false");
      case 'n':
        return Literal("null");
      default:
        return Number();
    }
  }
  bool Object(int depth) {
    ++FPos;
    if (Take('}')) return true;
    do {
      if (FPos >= FText.size() || FText[FPos] != '"' || !String() || !Take(':') ||
          !Value(depth + 1)) {
        return false;
      }
    } while (Take(','));
    return Take('}');
  }
  bool Array(int depth) {
    ++FPos;
    if (Take(']')) return true;
    do {
      if (!Value(depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }
  bool String() {
    // Locals instead of FPos inside the loop: the compiler cannot keep a member in a register
    // across reads through a char pointer.
    const char* p = FText.data() + FPos + 1;
    const char* const end = FText.data() + FText.size();
    for (; p < end; ++p) {
      p += PlainJsonRun(p, end);
      if (p == end) break;
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '"') {
        FPos = static_cast<size_t>(p - FText.data()) + 1;
        return true;
      }
      if (c < 0x20 || ++p >= end) return false;
      const char e = *p;
      if (e == 'u') {
        // Surrogate pairs and the like are left to the JSON library.
        if (end - p <= 4) return false;
        for (int k = 1; k <= 4; ++k) {
          if (!std::isxdigit(static_cast<unsigned char>(p[k]))) return false;
        }
        if (p[1] == 'd' || p[1] == 'D') return false;
        p += 4;
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
    return false;
  }
  bool Number() {
    const size_t start = FPos;
    Take('-');
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) return false;
    if (FPos < FText.size() && (FText[FPos] == 'e' || FText[FPos] == 'E')) {
      ++FPos;
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    return FPos > start;
  }
  bool Digits() {
    const size_t start = FPos;
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') ++FPos;
    return FPos > start;
  }
  bool Literal(std::string_view word) {
    if (FText.substr(FPos, word.size()) != word) return false;
    FPos += word.size();
    return true;
  }
  bool Take(char c) {
    if (FPos < FText.size() && FText[FPos] == c) {
      ++FPos;
      return true;
    }
    return false;
  }

  std::string_view FText;
  size_t FPos = 0;
};

// Outside its strings valid JSON holds ASCII only, so one check of the whole text covers the
// UTF-8 of every string in it.
bool IsCompactJson(std::string_view json) {
  return IsValidUtf8(json) && TCompactJsonCheck(json).Valid();
}

}  // namespace

// The parsers' texts are spliced into the document instead of being parsed and written again,
// which would cost several times the matching itself; the document is the same.
void TDevController::TSectionResults::Put(TSectionType section, std::string json,
                                          bool knownCompact) {
  if (!knownCompact && !IsCompactJson(json)) json = SerializeDocument(TJsonDocument::parse(json));
  for (size_t i = 0; i < FCount; ++i) {
    if (FEntries[i].first == section) {
      FEntries[i].second = std::move(json);
      return;
    }
  }
  // One entry per section type: there is room for every one.
  if (FCount == FEntries.size()) throw std::invalid_argument("unknown section type");
  FEntries[FCount++] = {section, std::move(json)};
}

const std::string* TDevController::TSectionResults::Find(TSectionType section) const {
  for (size_t i = 0; i < FCount; ++i) {
    if (FEntries[i].first == section) return &FEntries[i].second;
  }
  return nullptr;
}

std::string TDevController::TSectionResults::Serialize(std::string_view time) const {
  // {"time":"...","key":json,...}, written in one piece: the time and the keys hold no character
  // to escape, and the texts are JSON already.
  constexpr std::string_view kOpen = "{\"time\":\"";
  size_t size = kOpen.size() + time.size() + 2;
  for (size_t i = 0; i < FCount; ++i) {
    size += std::strlen(SectionKey(FEntries[i].first)) + 4 + FEntries[i].second.size();
  }
  std::string out(size, '\0');
  char* p = out.data();
  const auto put = [&p](std::string_view piece) {
    std::memcpy(p, piece.data(), piece.size());
    p += piece.size();
  };
  put(kOpen);
  put(time);
  *p++ = '"';
  for (size_t i = 0; i < FCount; ++i) {
    put(",\"");
    put(SectionKey(FEntries[i].first));
    put("\":");
    put(FEntries[i].second);
  }
  *p = '}';
  return out;
}

std::string TDevController::DispatchWholeText(const std::string& cleanedText) {
  const TDocumentTime time = DocumentTime();
  // Checked once here instead of by each of the parsers' patterns.
  std::optional<TValidUtf8Scope> valid;
  if (IsValidUtf8(cleanedText)) valid.emplace(cleanedText);
  TSectionResults results;
  std::string result;
  for (TSectionType section : kSectionTypes) {
    if (!FCmdHnd->IsRegistered(section)) continue;
    FCmdHnd->Execute(section, cleanedText, result);
    results.Put(section, std::move(result), FCmdHnd->WritesCompactJson(section));
  }
  return results.Serialize(time.View());
}

namespace dev {

namespace {

// The first CR or LF at or after p, end when there is none. Sixteen bytes at a time where the
// processor has SSE2 (every x86-64 one), eight at a time while none is a control character up to
// CR elsewhere: lines are split twice for every report received.
const char* FindLineBreak(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto breaks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
    if (breaks != 0) return p + std::countr_zero(breaks);
    p += 16;
  }
#else
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    // Non-zero exactly when some byte of the word is below 14, i.e. up to CR.
    if (((word - kOnes * 14) & ~word & kHighBits) != 0) break;
    p += 8;
  }
#endif
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p;
}

}  // namespace

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  lines.reserve(text.size() / 16 + 1);
  const char* const end = text.data() + text.size();
  const char* start = text.data();
  while (start < end) {
    const char* const stop = FindLineBreak(start, end);
    lines.emplace_back(start, static_cast<size_t>(stop - start));
    if (stop == end) break;
    start = stop + 1;
    if (*stop == '\r' && start < end && *start == '\n') ++start;
  }
  return lines;
}

bool TLineReader::Next(std::string_view& line) {
  if (FPos >= FText.size()) return false;
  const char* const begin = FText.data();
  const char* const end = begin + FText.size();
  const char* const start = begin + FPos;
  const char* const stop = FindLineBreak(start, end);
  line = std::string_view(start, static_cast<size_t>(stop - start));
  FPos = static_cast<size_t>(stop - begin);
  if (stop != end) {
    ++FPos;
    if (*stop == '\r' && FPos < FText.size() && FText[FPos] == '\n') ++FPos;
  }
  return true;
}

namespace {

// Whether the line holds one of the characters.
bool HoldsAnyOf(std::string_view line, std::string_view chars) {
  for (char c : chars) {
    if (line.find(c) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

TCleanLineReader::TCleanLineReader(std::string_view text, const TLineCleanUp* cleanUp)
    : FText(text), FRaw(text), FCleanUp(cleanUp), FMarks(cleanUp && cleanUp->marks) {
  if (!FCleanUp) return;
  if (FMarks) FindNextMark(0);
  // The start of the last received line, found from the end: a final line break (CR LF, as
  // CR pairs only with the LF behind it, or a single CR or LF) ends the last line.
  size_t end = text.size();
  if (end >= 2 && text[end - 2] == '\r' && text[end - 1] == '\n') {
    end -= 2;
  } else if (end >= 1 && (text[end - 1] == '\r' || text[end - 1] == '\n')) {
    end -= 1;
  }
  size_t start = end;
  while (start > 0 && text[start - 1] != '\r' && text[start - 1] != '\n') --start;
  FLastStart = start;
  const std::string_view lastLine = text.substr(start, end - start);
  FLastCleansToNothing =
      lastLine.empty() || (FCleanUp->marks && HoldsAnyOf(lastLine, FCleanUp->markStarts) &&
                           FCleanUp->marks(std::string(lastLine)).empty());
}

void TCleanLineReader::FindNextMark(size_t from) {
  FNextMark = std::string_view::npos;
  for (char c : FCleanUp->markStarts) FNextMark = std::min(FNextMark, FText.find(c, from));
}

bool TCleanLineReader::HasMarks(std::string_view line) {
  if (!FMarks) return false;
  // Where the next mark may start is looked up in the whole text, and again only once a line
  // went past it: most lines hold none, and a search per line costs more than the line.
  const size_t start = static_cast<size_t>(line.data() - FText.data());
  if (FNextMark < start) FindNextMark(start);
  return FNextMark < start + line.size();
}

bool TCleanLineReader::Next(std::string_view& line, bool& last) {
  if (FInLine) {
    NextPiece(line, last);
  } else if (FEmptyPending) {
    FEmptyPending = false;
    line = {};
    last = FNextIsLast && FLastCleansToNothing;
    return true;
  } else {
    if (!FRaw.Next(line)) return false;
    FRawLast = FRaw.AtEnd();
    FNextIsLast = !FRawLast && FRaw.Position() == FLastStart;
    if (HasMarks(line)) {
      // The line's buffer is handed on and back, so it is allocated once for the text.
      FCleaned.assign(line);
      FCleaned = FCleanUp->marks(std::move(FCleaned));
      FRest = FCleaned;
      FInLine = true;
      NextPiece(line, last);
    } else {
      // A line without marks is one piece.
      EndOfLine(last);
    }
  }
  // The cleaned text would end with the line break before this empty piece, which adds no line.
  return !(FCleanUp && !FInLine && FRawLast && line.empty());
}

void TCleanLineReader::EndOfLine(bool& last) {
  FInLine = false;
  FEmptyPending = FCleanUp && FCleanUp->emptyLineAfterEach && !FRawLast;
  last = FRawLast ||
         (FNextIsLast && FLastCleansToNothing && FCleanUp && !FCleanUp->emptyLineAfterEach);
}

void TCleanLineReader::NextPiece(std::string_view& line, bool& last) {
  const char* const begin = FRest.data();
  const char* const end = begin + FRest.size();
  const char* const stop = FindLineBreak(begin, end);
  line = std::string_view(begin, static_cast<size_t>(stop - begin));
  if (stop == end) {
    EndOfLine(last);
    return;
  }
  const char* next = stop + 1;
  if (*stop == '\r' && next < end && *next == '\n') ++next;
  FRest = std::string_view(next, static_cast<size_t>(end - next));
  // A mark replaced at the end of the last line leaves an empty piece behind it, which the
  // cleaned text would end with: the piece before it is the last line then.
  last = FRawLast && FRest.empty();
}

namespace {

// Whether every line break of the text is CR LF: every LF right behind a CR and every CR right
// before an LF. Sixteen bytes at a time where the processor has SSE2, over the whole text
// instead of line by line.
bool OnlyCrLfBreaks(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  unsigned afterCr = 0;  // the byte before p is a CR
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, cr)));
    const auto lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lf)));
    if (lfs != (((crs << 1) | afterCr) & 0xFFFFu)) return false;
    afterCr = crs >> 15;
  }
#endif
  for (; p < end; ++p) {
    if (afterCr) {
      if (*p != '\n') return false;
      afterCr = 0;
    } else if (*p == '\n') {
      return false;
    } else if (*p == '\r') {
      afterCr = 1;
    }
  }
  return afterCr == 0;
}

}  // namespace

std::string CrLfLines(std::string_view text, bool breakAfterLast) {
  // Most machines end their lines with CR LF already: the text is then the result as it stands,
  // but for its end.
  if (OnlyCrLfBreaks(text)) {
    const bool endsWithBreak = text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
    if (!breakAfterLast) return std::string(text.substr(0, text.size() - (endsWithBreak ? 2 : 0)));
    std::string out(text);
    if (!text.empty() && !endsWithBreak) out.append("\r\n", 2);
    return out;
  }
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  TLineReader reader(text);
  for (std::string_view line; reader.Next(line);) {
    out.append(line);
    if (breakAfterLast || !reader.AtEnd()) out.append("\r\n", 2);
  }
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitLineViews(text);
  return std::vector<std::string>(views.begin(), views.end());
}

namespace {

template <class TLine>
std::string JoinAll(const std::vector<TLine>& lines, std::string_view separator) {
  std::string text;
  size_t size = 0;
  for (const auto& line : lines) size += line.size() + separator.size();
  text.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i != 0) text.append(separator);
    text.append(lines[i]);
  }
  return text;
}

}  // namespace

std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator) {
  return JoinAll(lines, separator);
}

std::string JoinLineViews(const std::vector<std::string_view>& lines, std::string_view separator) {
  return JoinAll(lines, separator);
}

std::vector<std::string> CleanLines(const std::vector<std::string>& lines, TCleanText cleanText) {
  return SplitLines(cleanText(JoinLines(lines, "\r\n")));
}

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  // Counted first, so the result is made in one piece of the right size: the KX-60 replaces
  // every line break of a report.
  size_t count = 0;
  for (size_t pos = text.find(what); pos != std::string_view::npos;
       pos = text.find(what, pos + what.size())) {
    ++count;
  }
  if (count == 0) return std::string(text);
  std::string out(text.size() - count * what.size() + count * with.size(), '\0');
  char* o = out.data();
  size_t start = 0;
  for (size_t pos = text.find(what); pos != std::string_view::npos; pos = text.find(what, start)) {
    o = std::copy(text.data() + start, text.data() + pos, o);
    o = std::copy(with.begin(), with.end(), o);
    start = pos + what.size();
  }
  std::copy(text.data() + start, text.data() + text.size(), o);
  return out;
}

void ReplaceAllIn(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  size_t pos = text.find(what);
  if (pos == std::string::npos) return;
  if (with.size() > what.size()) {
    text = ReplaceAll(text, what, with);
    return;
  }
  // Nothing grows: the text is rewritten in its own buffer, left to right, where nothing is
  // written ahead of what is still to be read.
  char* const data = text.data();
  size_t out = pos;
  size_t in = pos;
  const auto keep = [&](size_t end) {
    std::memmove(data + out, data + in, end - in);
    out += end - in;
  };
  while (pos != std::string::npos) {
    keep(pos);
    std::memcpy(data + out, with.data(), with.size());
    out += with.size();
    in = pos + what.size();
    pos = text.find(what, in);
  }
  keep(text.size());
  text.resize(out);
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (size_t pos = text.find(c); pos != std::string_view::npos; pos = text.find(c, start)) {
    out.append(text.data() + start, pos - start);
    start = pos + 1;
  }
  out.append(text.data() + start, text.size() - start);
  return out;
}

std::string_view TrimView(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

std::string Trim(std::string_view text) {
  return std::string(TrimView(text));
}

}  // namespace dev

namespace {

// The blocks of a text of CR LF lines without "=" (the last line may lack its CR LF), as the
// block dispatch cuts them: the lines between two lines holding the separator, each with its CR
// LF, where the last line closes the last block as a separator line does. Cut in one piece each
// instead of line by line: onBlock gets each block that holds a line.
// Finds a block separator. One of a single character repeated (a line of dashes) is found by
// looking at every separator.size()-th character only: a run that long covers one of them.
class TSeparatorFinder {
 public:
  explicit TSeparatorFinder(std::string_view separator)
      : FSeparator(separator),
        FRun(separator.size() >= 2 &&
             separator.find_first_not_of(separator[0]) == std::string_view::npos) {}

  // Where the separator first occurs in text at or after from; npos when nowhere.
  size_t Find(std::string_view text, size_t from) const {
    if (!FRun) return text.find(FSeparator, from);
    const size_t n = FSeparator.size();
    const char c = FSeparator[0];
    // No run of n starts before probe - n + 1; from the first probe that hits the character on,
    // the plain search is as quick, and the first occurrence it finds is the first one.
    size_t probe = from + n - 1;
    while (probe < text.size() && text[probe] != c) probe += n;
    if (probe >= text.size()) return std::string_view::npos;
    return text.find(FSeparator, probe - (n - 1));
  }

 private:
  std::string_view FSeparator;
  bool FRun;
};

// Whether the text holds a NUL or is not valid UTF-8. Printed reports are nearly all ASCII:
// sixteen bytes at a time where the processor has SSE2, decoded character by character only in
// the pieces that hold a byte above ASCII (a name's letters), so one such letter near the start
// does not leave the rest to the slow path.
bool NeedsRepair(std::string_view text) {
  size_t pos = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  char32_t cp;
  while (pos + 16 <= text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)) != 0) return true;
    if (_mm_movemask_epi8(chunk) == 0) {
      pos += 16;
      continue;
    }
    // pos is on a character boundary; a sequence may run past the piece, over continuation
    // bytes, which are no NUL.
    const size_t end = pos + 16;
    while (pos < end) {
      if (!NextUtf8(text, pos, cp)) return true;
    }
  }
#endif
  // What went before is ASCII, so the rest starts on a character boundary.
  const std::string_view rest = text.substr(pos);
  return rest.find('\0') != std::string_view::npos || !IsValidUtf8(rest);
}

template <class TOnBlock>
void CutCrLfBlocks(std::string_view text, std::string_view separator, TOnBlock&& onBlock) {
  if (text.empty()) return;
  // Where the last line starts; a final CR LF adds no line, so it is then the line before it.
  size_t lastStart = text.size();
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") lastStart -= 2;
  while (lastStart > 0 && text[lastStart - 1] != '\n') --lastStart;

  const TSeparatorFinder finder(separator);
  size_t blockStart = 0;
  for (;;) {
    const size_t found = finder.Find(text, blockStart);
    if (found == std::string_view::npos || found >= lastStart) break;
    size_t lineStart = found;
    while (lineStart > blockStart && text[lineStart - 1] != '\n') --lineStart;
    if (lineStart > blockStart) onBlock(text.substr(blockStart, lineStart - blockStart));
    // Not the last line, so a CR LF ends it.
    blockStart = text.find("\r\n", found) + 2;
  }
  if (lastStart > blockStart) onBlock(text.substr(blockStart, lastStart - blockStart));
}

}  // namespace

std::string TDevController::DispatchBlocks(const std::string& devProtocolData,
                                           std::string_view separator,
                                           const dev::TLineCleanUp* cleanUp,
                                           const TFinalStep& finalStep) {
  const TDocumentTime time = DocumentTime();
  TSectionResults results;

  // A NUL inside the text must not cut it short; broken UTF-8 would make every match fail. A
  // text that needs neither repair is read where it is.
  std::string repaired;
  std::string_view text = devProtocolData;
  if (NeedsRepair(text)) {
    repaired = MakeValidUtf8(dev::RemoveChar(text, '\0'));
    text = repaired;
  }

  // The blocks are cut from the text at ASCII characters, and a clean-up keeps valid UTF-8 valid
  // (see TCleanText), so they are valid UTF-8 and the parsers' patterns need not check each
  // block again.
  std::string block;
  std::string result;
  // The markers in the tags' order, taken out of the tree once instead of for every block.
  constexpr size_t kMostMarkers = 8;
  std::array<std::pair<std::string_view, TSectionType>, kMostMarkers> markers;
  const bool listed = FSectionTag.size() <= kMostMarkers;
  if (listed) {
    size_t i = 0;
    for (const auto& [marker, section] : FSectionTag) markers[i++] = {marker, section};
  }
  const auto parse = [&](std::string_view marker, TSectionType section) {
    if (block.find(marker) == std::string::npos) return;
    FCmdHnd->Execute(section, block, result);
    results.Put(section, std::move(result), FCmdHnd->WritesCompactJson(section));
  };
  const auto dispatch = [&] {
    const TValidUtf8Scope valid(block);
    if (!listed) {
      for (const auto& [marker, section] : FSectionTag) parse(marker, section);
      return;
    }
    for (size_t i = 0; i < FSectionTag.size(); ++i) parse(markers[i].first, markers[i].second);
  };

  std::string cleaned;
  if (cleanUp && cleanUp->wholeText) {
    cleaned = dev::CrLfLines(text, false);
    if (cleanUp->marks) cleaned = cleanUp->marks(std::move(cleaned));
    // Printed reports hold no "=", which would cut its line short.
    if (cleaned.find('=') == std::string::npos) {
      block.reserve(cleaned.size());
      CutCrLfBlocks(cleaned, separator, [&](std::string_view piece) {
        block.assign(piece);
        dispatch();
      });
      if (finalStep) finalStep(results);
      return results.Serialize(time.View());
    }
    text = cleaned;
    cleanUp = nullptr;
  }

  block.reserve((cleanUp && cleanUp->emptyLineAfterEach ? 2 : 1) * text.size() + 2);
  bool blockHasLines = false;
  dev::TCleanLineReader reader(text, cleanUp);
  // Printed reports hold no "=": one search of the text spares one per line.
  const bool cutAtEquals = text.find('=') != std::string_view::npos;
  std::string_view line;
  for (bool last = false; reader.Next(line, last);) {
    const size_t eq = cutAtEquals ? line.find('=') : std::string_view::npos;
    if (eq != std::string_view::npos) line = line.substr(0, eq);

    const bool closes = last || line.find(separator) != std::string_view::npos;
    if (!closes) {
      block.append(line);
      block.append("\r\n", 2);
      blockHasLines = true;
      continue;
    }
    if (blockHasLines) dispatch();
    block.clear();
    blockHasLines = false;
  }

  if (finalStep) finalStep(results);
  return results.Serialize(time.View());
}

}  // namespace vk
