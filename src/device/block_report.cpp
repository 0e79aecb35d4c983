#include "device/block_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vk {

namespace {

const TRegex& TitleRe() {
  static const TRegex re(R"re(\-{6}\s+(?<title>.+)\s+\-{6})re", TRegex::roDefault, "KX-30 title");
  return re;
}

const TRegex& DataRe() {
  static const TRegex re(
      R"re(.*Waluta\s*:\s*(?<currency>\S+)\s*Tryb\s*liczenia\s*:\s*(?<mode>.*\S))re",
      TRegex::roDefault, "KX-30 data");
  return re;
}

const TRegex& Items4Re() {
  static const TRegex re(
      R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+)\s*)re",
      TRegex::roDefault, "KX-30 items");
  return re;
}

const TRegex& Items3Re() {
  static const TRegex re(R"re(\s*(?<denom>\d+)\s*(?<fit>\d+)\s*(?<amount>\d+)\s*)re",
                         TRegex::roDefault, "KX-14 items");
  return re;
}

const TRegex& SummaryRe() {
  static const TRegex re(R"re(Suma\s*(?<fit>\d+)\s*(?<unfit>\d+)\s*(?<amount>\d+))re",
                         TRegex::roDefault, "KX-30 summary");
  return re;
}

const TRegex& SerialRe() {
  static const TRegex re(R"re((?<currency>\S{3})\s(?<denom>\d{1,3})\s+(?<serialNo>\S+))re",
                         TRegex::roDefault, "KX-30 serial numbers");
  return re;
}

}  // namespace

namespace blockreport {

void AddSectionTags(std::map<std::string, TSectionType>& tags) {
  tags.emplace("Nr urzadzenia:", stHeader);
  tags.emplace("------ ", stTitle);
  tags.emplace("Waluta:", stData);
  tags.emplace("Suma", stSummary);
  tags.emplace("Nominal", stSerialNo);
}

namespace {

// The marks in the order they are removed.
constexpr std::string_view kMarks[] = {"[LF]", "[CR]", "V1.00", "[255]"};

// Where the next character that may start a mark ('[' or 'V') is at or after from; text.size()
// when there is none. Sixteen bytes at a time where the processor has SSE2.
size_t NextMarkStart(std::string_view text, size_t from) {
#if defined(__SSE2__)
  const __m128i open = _mm_set1_epi8('[');
  const __m128i vee = _mm_set1_epi8('V');
  for (; from + 16 <= text.size(); from += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + from));
    const int hits =
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, open), _mm_cmpeq_epi8(chunk, vee)));
    if (hits != 0) return from + static_cast<size_t>(std::countr_zero(static_cast<unsigned>(hits)));
  }
#endif
  for (; from < text.size(); ++from) {
    if (text[from] == '[' || text[from] == 'V') return from;
  }
  return text.size();
}

// The length of the mark at text[pos], 0 when none starts there.
size_t MarkAt(std::string_view text, size_t pos) {
  const char* at = text.data() + pos;
  const size_t left = text.size() - pos;
  if (*at == 'V') return left >= 5 && std::memcmp(at, "V1.00", 5) == 0 ? 5 : 0;
  if (left >= 4 && (std::memcmp(at, "[LF]", 4) == 0 || std::memcmp(at, "[CR]", 4) == 0)) return 4;
  return left >= 5 && std::memcmp(at, "[255]", 5) == 0 ? 5 : 0;
}

}  // namespace

std::string CleanMarks(std::string joinedLines) {
  // The marks go one after the other, as a mark may appear only once another is gone. No two
  // occurrences of the marks can overlap (no mark ends with another's beginning or holds
  // another), so one scan finds every occurrence the text holds, and removing them all at once
  // gives the text of the passes mark by mark unless a removal joins the text around it into a
  // new mark. Such a mark starts with a '[' or 'V' of no mark, closer than a mark's length before
  // an occurrence: only where one is, the marks are removed pass by pass.
  constexpr size_t kMost = 32;
  constexpr size_t kLongestMark = 5;
  const std::string_view text = joinedLines;
  std::array<std::pair<size_t, size_t>, kMost> found;  // start and length of each occurrence
  size_t count = 0;
  bool onePass = true;
  size_t plainStart = std::string_view::npos;  // the last '[' or 'V' that starts no mark
  for (size_t pos = NextMarkStart(text, 0); pos < text.size(); pos = NextMarkStart(text, pos)) {
    const size_t length = MarkAt(text, pos);
    if (length == 0) {
      plainStart = pos++;
      continue;
    }
    if (count == kMost ||
        (plainStart != std::string_view::npos && pos < plainStart + kLongestMark)) {
      onePass = false;
      break;
    }
    found[count++] = {pos, length};
    pos += length;
  }
  // Most reports carry no mark at all: they are handed on untouched.
  if (count == 0 && onePass) return joinedLines;
  if (!onePass) {
    for (std::string_view mark : kMarks) dev::ReplaceAllIn(joinedLines, mark, "");
    return joinedLines;
  }
  char* const data = joinedLines.data();
  size_t out = found[0].first;
  for (size_t i = 0; i < count; ++i) {
    const size_t from = found[i].first + found[i].second;
    const size_t to = i + 1 < count ? found[i + 1].first : joinedLines.size();
    std::memmove(data + out, data + from, to - from);
    out += to - from;
  }
  joinedLines.resize(out);
  return joinedLines;
}

std::string ParseTitle(const std::string& text) {
  TRegexMatch m;
  if (!TitleRe().Match(text, m)) return "{}";
  return Writer()
      .BeginObject()
      .Member("title", dev::TrimView(m.GroupView("title")))
      .EndObject()
      .Take();
}

std::string ParseData(const std::string& text, bool withUnfit) {
  TRegexMatch m;
  if (!DataRe().Match(text, m)) return "{}";
  TJsonText out = Writer();
  out.BeginObject().Groups(m, {"currency", "mode"}).Key("items").BeginArray();
  out.Items(withUnfit ? Items4Re() : Items3Re(), text);
  return out.EndArray().EndObject().Take();
}

std::string ParseSummary(const std::string& text) {
  return Object(SummaryRe(), text, {"fit", "unfit", "amount"});
}

std::string ParseSerialNumbers(const std::string& text) {
  TJsonText out = Writer();
  out.BeginArray();
  out.Objects(SerialRe(), text, {"currency", "denom", "serialNo"});
  return out.EndArray().Take();
}

}  // namespace blockreport

}  // namespace vk
