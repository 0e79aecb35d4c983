// Reading and writing the report document.
#include <array>
#include <cmath>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

#include "base/text_utf.h"
#include "model/calculating.h"

namespace vk {

namespace {

using Json = nlohmann::json;

// Devices write every leaf as a string; other scalar types are taken in their JSON spelling so
// that a hand-made document still reads.
void TextFromNumber(const Json& v, std::string& field) {
  field = v.dump();
}

void IntFromNumber(const Json& v, int32_t& field) {
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u <= static_cast<uint64_t>(kMax)) field = static_cast<int32_t>(u);
  } else if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i >= kMin && i <= kMax) field = static_cast<int32_t>(i);
  } else if (v.is_number_float()) {
    const double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= kMin && d <= kMax) {
      field = static_cast<int32_t>(d);
    }
  }
}

// Bytes that stand for themselves inside a string: all but the quotation mark, the backslash and
// the bytes of multi-byte UTF-8 sequences, which need checking.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

bool IsPlainStringByte(char c) {
  return kPlainStringBytes[static_cast<unsigned char>(c)];
}

// Reads the document in one pass straight into the report, without building a JSON tree first:
// a summary reads stored documents by the ten thousand. It takes exactly what the JSON library
// takes (UTF-8 checked, strict grammar, one optional byte order mark) plus raw control
// characters inside strings, because stored remarks hold raw line breaks. Numbers other than
// short integers are handed to the library, so their conversion and range stay its own.
// A member given twice counts with its last occurrence only, as in a parsed JSON object, so
// every member first resets its field to the default.
class Reader {
 public:
  explicit Reader(std::string_view text) : FPos(text.data()), FEnd(text.data() + text.size()) {}

  // False when the text is not a JSON object; the report may then be partly filled.
  template <typename T>
  bool Read(T& report) {
    if (Peek() == 0xEF) {
      if (FEnd - FPos < 3 || static_cast<unsigned char>(FPos[1]) != 0xBB ||
          static_cast<unsigned char>(FPos[2]) != 0xBF) {
        return false;
      }
      FPos += 3;
    }
    SkipSpace();
    if (Peek() != '{' || !Part(report)) return false;
    SkipSpace();
    // Like the JSON library, a character 0 after the document ends the text.
    return FPos == FEnd || *FPos == '\0';
  }

 private:
  bool Fill(std::string_view key, TCalculatingTitle& t) {
    if (key == "title") return Text(t.title);
    return SkipValue();
  }

  bool Fill(std::string_view key, TCalculatingHeader& h) {
    if (key == "machineId") return Text(h.machineId);
    if (key == "user") return Text(h.user);
    if (key == "time") return Text(h.time);
    if (key == "date") return Text(h.date);
    return SkipValue();
  }

  bool Fill(std::string_view key, TCalculatingSummary& s) {
    if (key == "fit") return Text(s.fit);
    if (key == "unfit") return Text(s.unfit);
    if (key == "amount") return Text(s.amount);
    return SkipValue();
  }

  bool Fill(std::string_view key, TCalculatingDenomItem& item) {
    if (key == "denom") return Text(item.denom);
    return Fill(key, static_cast<TCalculatingSummary&>(item));
  }

  bool Fill(std::string_view key, TCalculatingSerialNo& s) {
    if (key == "serialNo") return Text(s.serialNo);
    if (key == "denom") return Text(s.denom);
    if (key == "currency") return Text(s.currency);
    return SkipValue();
  }

  bool Fill(std::string_view key, TCalculatingData& d) {
    if (key == "mode") return Text(d.mode);
    if (key == "currency") return Text(d.currency);
    if (key == "items") return List(d.items);
    return SkipValue();
  }

  // Only what a summary needs is kept; every other member is still checked, so a document reads
  // or fails exactly as it does for ReportFromJson.
  bool Fill(std::string_view key, TReportFigures& f) {
    if (key == "direction") return Int(f.direction, kDirectionUnknown);
    if (key == "data") return Object(f.data);
    return SkipValue();
  }

  bool Fill(std::string_view key, TCalculating& r) {
    if (key == "direction") return Int(r.direction, kDirectionUnknown);
    if (key == "id") return Int(r.id, 0);
    if (key == "title") return Object(r.title);
    if (key == "header") return Object(r.header);
    if (key == "data") return Object(r.data);
    if (key == "serialNo") return List(r.serialNo);
    if (key == "summary") return Object(r.summary);
    if (key == "note") return Text(r.note);
    if (key == "time") return Text(r.time);
    return SkipValue();
  }

  // The value handlers start at the first character of a value and consume exactly that value.

  // Null, objects and arrays leave the field empty.
  bool Text(std::string& field) {
    field.clear();
    switch (Peek()) {
      case '"':
        return String(&field);
      case 't':
        if (!Literal("true")) return false;
        field = "true";
        return true;
      case 'f':
        if (!Literal("false")) return false;
        field = "false";
        return true;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        Json v;
        if (!Number(&v)) return false;
        TextFromNumber(v, field);
        return true;
      }
      default:
        return SkipValue();
    }
  }

  // An integer may also come as a string of digits; anything else leaves the default.
  bool Int(int32_t& field, int32_t defaultValue) {
    field = defaultValue;
    const int c = Peek();
    if (c == '"') {
      FScratch.clear();
      if (!String(&FScratch)) return false;
      if (auto i = TryStrToInt(FScratch)) field = *i;
      return true;
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      Json v;
      if (!Number(&v)) return false;
      IntFromNumber(v, field);
      return true;
    }
    return SkipValue();
  }

  // A part that is not an object fills nothing.
  template <typename T>
  bool Object(T& part) {
    part = T{};
    if (Peek() != '{') return SkipValue();
    return Part(part);
  }

  // At '{': fills part from the members of the object.
  template <typename T>
  bool Part(T& part) {
    ++FPos;
    SkipSpace();
    if (Peek() == '}') {
      ++FPos;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (!Key(key)) return false;
      if (!Fill(key, part)) return false;
      SkipSpace();
      if (Peek() == ',') {
        ++FPos;
        SkipSpace();
      } else if (Peek() == '}') {
        ++FPos;
        return true;
      } else {
        return false;
      }
    }
  }

  // Every element gives one entry; an element that is not an object gives a default entry.
  // The entries are collected in a buffer kept between documents, so that the list is
  // allocated once at its exact size: a summary keeps thousands of reports in memory.
  template <typename T>
  bool List(std::vector<T>& list) {
    list.clear();
    if (Peek() != '[') return SkipValue();
    ++FPos;
    SkipSpace();
    if (Peek() == ']') {
      ++FPos;
      return true;
    }
#ifndef _WIN32
    thread_local std::vector<T> collected;
#else
    // MinGW runs a thread's thread_local destructors after the thread's emulated TLS block is
    // gone, so a buffer kept there would crash the thread as it ends: one list per call instead.
    std::vector<T> collected;
#endif
    collected.clear();
    for (;;) {
      T& entry = collected.emplace_back();
      if (!(Peek() == '{' ? Part(entry) : SkipValue())) return false;
      SkipSpace();
      if (Peek() == ',') {
        ++FPos;
        SkipSpace();
      } else if (Peek() == ']') {
        ++FPos;
        list.assign(std::make_move_iterator(collected.begin()),
                    std::make_move_iterator(collected.end()));
        // An unusually long list does not keep its memory for the rest of the thread's life.
        if (collected.capacity() > kKeptListCapacity) {
          std::vector<T>().swap(collected);
        } else {
          collected.clear();
        }
        return true;
      } else {
        return false;
      }
    }
  }

  // A member name and its colon, up to the start of the value. The name points into the text
  // unless it holds escapes or non-ASCII letters; it is valid until the next member name.
  bool Key(std::string_view& key) {
    if (Peek() != '"') return false;
    const char* begin = FPos + 1;
    const char* q = begin;
    while (q != FEnd && IsPlainStringByte(*q)) ++q;
    if (q != FEnd && *q == '"') {
      key = std::string_view(begin, static_cast<size_t>(q - begin));
      FPos = q + 1;
    } else {
      FKey.clear();
      if (!String(&FKey)) return false;
      key = FKey;
    }
    SkipSpace();
    if (Peek() != ':') return false;
    ++FPos;
    SkipSpace();
    return true;
  }

  // Checks a value of any kind and steps over it. Iterative, so deep nesting cannot exhaust the
  // stack.
  bool SkipValue() {
    std::string& open = FOpen;  // the enclosing '{' and '[' of the skipped value, innermost last
    open.clear();
    for (;;) {
      switch (Peek()) {
        case '{':
          ++FPos;
          SkipSpace();
          if (Peek() == '}') {
            ++FPos;
            break;
          }
          open.push_back('{');
          if (!SkipKey()) return false;
          continue;
        case '[':
          ++FPos;
          SkipSpace();
          if (Peek() == ']') {
            ++FPos;
            break;
          }
          open.push_back('[');
          continue;
        case '"':
          if (!String(nullptr)) return false;
          break;
        case 't':
          if (!Literal("true")) return false;
          break;
        case 'f':
          if (!Literal("false")) return false;
          break;
        case 'n':
          if (!Literal("null")) return false;
          break;
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
          if (!Number(nullptr)) return false;
          break;
        default:
          return false;
      }
      // After a value: close what ends here, then step to the next element or member.
      for (;;) {
        if (open.empty()) return true;
        SkipSpace();
        const int c = Peek();
        if (c == ',') {
          ++FPos;
          SkipSpace();
          if (open.back() == '{' && !SkipKey()) return false;
          break;
        }
        if (c != (open.back() == '{' ? '}' : ']')) return false;
        ++FPos;
        open.pop_back();
      }
    }
  }

  bool SkipKey() {
    if (Peek() != '"' || !String(nullptr)) return false;
    SkipSpace();
    if (Peek() != ':') return false;
    ++FPos;
    SkipSpace();
    return true;
  }

  // At '"': the decoded string is appended to out (when given).
  bool String(std::string* out) {
    ++FPos;
    for (;;) {
      const char* run = FPos;
      while (FPos != FEnd && IsPlainStringByte(*FPos)) ++FPos;
      if (out) out->append(run, static_cast<size_t>(FPos - run));
      if (FPos == FEnd) return false;
      if (*FPos == '"') {
        ++FPos;
        return true;
      }
      if (*FPos == '\\') {
        if (!Escape(out)) return false;
      } else {
        const char* sequence = FPos;
        if (!Utf8Sequence()) return false;
        if (out) out->append(sequence, static_cast<size_t>(FPos - sequence));
      }
    }
  }

  // One multi-byte UTF-8 sequence, checked as strictly as the JSON library does (no overlong
  // forms, no surrogates, nothing above U+10FFFF).
  bool Utf8Sequence() {
    const unsigned c = static_cast<unsigned char>(*FPos);
    int follow;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      follow = 1;
    } else if (c == 0xE0) {
      follow = 2;
      lo = 0xA0;
    } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
      follow = 2;
    } else if (c == 0xED) {
      follow = 2;
      hi = 0x9F;
    } else if (c == 0xF0) {
      follow = 3;
      lo = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
      follow = 3;
    } else if (c == 0xF4) {
      follow = 3;
      hi = 0x8F;
    } else {
      return false;
    }
    if (FEnd - FPos <= follow) return false;
    for (int i = 1; i <= follow; ++i) {
      const unsigned b = static_cast<unsigned char>(FPos[i]);
      if (b < lo || b > hi) return false;
      lo = 0x80;
      hi = 0xBF;
    }
    FPos += follow + 1;
    return true;
  }

  // At '\'.
  bool Escape(std::string* out) {
    if (FEnd - FPos < 2) return false;
    const char e = FPos[1];
    FPos += 2;
    char decoded;
    switch (e) {
      case '"':
      case '\\':
      case '/':
        decoded = e;
        break;
      case 'b':
        decoded = '\b';
        break;
      case 'f':
        decoded = '\f';
        break;
      case 'n':
        decoded = '\n';
        break;
      case 'r':
        decoded = '\r';
        break;
      case 't':
        decoded = '\t';
        break;
      case 'u':
        return UnicodeEscape(out);
      default:
        return false;
    }
    if (out) out->push_back(decoded);
    return true;
  }

  // After "\u": a code point, a surrogate pair taking two escapes.
  bool UnicodeEscape(std::string* out) {
    int32_t cp = Hex4();
    if (cp < 0) return false;
    if (IsHighSurrogate(cp)) {
      if (FEnd - FPos < 2 || FPos[0] != '\\' || FPos[1] != 'u') return false;
      FPos += 2;
      const int32_t low = Hex4();
      if (low < 0 || !IsLowSurrogate(low)) return false;
      cp = static_cast<int32_t>(CombineSurrogates(cp, low));
    } else if (IsLowSurrogate(cp)) {
      return false;
    }
    if (out) AppendUtf8(*out, static_cast<char32_t>(cp));
    return true;
  }

  // Four hexadecimal digits, or -1.
  int32_t Hex4() {
    if (FEnd - FPos < 4) return -1;
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = FPos[i];
      int32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return -1;
      }
      v = v * 16 + digit;
    }
    FPos += 4;
    return v;
  }

  // At '-' or a digit: checks the number's grammar and gives its value (when asked). Only
  // integers of up to 18 digits are converted here; they always fit into 64 bits.
  bool Number(Json* value) {
    const char* start = FPos;
    const bool negative = *FPos == '-';
    if (negative) ++FPos;
    if (FPos == FEnd) return false;
    if (*FPos == '0') {
      ++FPos;
    } else if (!Digits()) {
      return false;
    }
    const char* integerEnd = FPos;
    bool integral = true;
    if (FPos != FEnd && *FPos == '.') {
      integral = false;
      ++FPos;
      if (!Digits()) return false;
    }
    if (FPos != FEnd && (*FPos == 'e' || *FPos == 'E')) {
      integral = false;
      ++FPos;
      if (FPos != FEnd && (*FPos == '+' || *FPos == '-')) ++FPos;
      if (!Digits()) return false;
    }
    const char* digits = start + (negative ? 1 : 0);
    if (integral && integerEnd - digits <= 18) {
      if (value) {
        uint64_t u = 0;
        for (const char* d = digits; d != integerEnd; ++d) {
          u = u * 10 + static_cast<uint64_t>(*d - '0');
        }
        if (negative) {
          *value = -static_cast<int64_t>(u);
        } else {
          *value = u;
        }
      }
      return true;
    }
    // A fraction, an exponent or a long integer: the library decides, and refuses a value
    // beyond the range of a double.
    Json parsed = Json::parse(start, FPos, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return false;
    if (value) *value = std::move(parsed);
    return true;
  }

  // One or more decimal digits.
  bool Digits() {
    const char* begin = FPos;
    while (FPos != FEnd && *FPos >= '0' && *FPos <= '9') ++FPos;
    return FPos != begin;
  }

  bool Literal(std::string_view word) {
    if (static_cast<size_t>(FEnd - FPos) < word.size() ||
        std::string_view(FPos, word.size()) != word) {
      return false;
    }
    FPos += word.size();
    return true;
  }

  // The next byte, or -1 at the end of the text.
  int Peek() const {
    return FPos != FEnd ? static_cast<unsigned char>(*FPos) : -1;
  }

  void SkipSpace() {
    while (FPos != FEnd && (*FPos == ' ' || *FPos == '\t' || *FPos == '\n' || *FPos == '\r'))
      ++FPos;
  }

  static constexpr size_t kKeptListCapacity = 256;

  const char* FPos;
  const char* FEnd;
  std::string FKey;      // a member name that needed decoding
  std::string FScratch;  // an integer given as a string
  std::string FOpen;     // see SkipValue
};

// Appends c to out as JSON writes it inside a string: the quotation mark, the backslash and every
// control character escaped (the short forms where JSON has them), everything else as itself,
// so Polish letters stay readable in the stored document.
void AppendStringChar(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default:
      break;
  }
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x20) {
    out += c;
    return;
  }
  out += "\\u00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

// The stored document is written by hand: compact, in the fields' order, and with letters
// outside ASCII as themselves, which a general JSON writer does not all give.
class Writer {
 public:
  void Open() {
    FOut += '{';
    FFirst = true;
  }
  void Close() {
    FOut += '}';
    FFirst = false;
  }
  void OpenArray(const char* name) {
    Key(name);
    FOut += '[';
    FFirst = true;
  }
  void CloseArray() {
    FOut += ']';
    FFirst = false;
  }
  void ArrayElement() {
    if (!FFirst) FOut += ',';
    FFirst = true;
  }
  void Object(const char* name) {
    Key(name);
    Open();
  }
  void Int(const char* name, int32_t v) {
    Key(name);
    FOut += std::to_string(v);
  }
  void Text(const char* name, const std::string& v) {
    Key(name);
    Quoted(v);
  }
  std::string Take() { return std::move(FOut); }

 private:
  void Key(const char* name) {
    if (!FFirst) FOut += ',';
    FFirst = false;
    Quoted(name);
    FOut += ':';
  }
  void Quoted(std::string_view s) {
    FOut += '"';
    for (char c : s) AppendStringChar(FOut, c);
    FOut += '"';
  }

  std::string FOut;
  bool FFirst = true;
};

void Write(Writer& w, const TCalculatingSummary& s) {
  w.Text("fit", s.fit);
  w.Text("unfit", s.unfit);
  w.Text("amount", s.amount);
}

void Write(Writer& w, const TCalculatingDenomItem& item) {
  w.Text("denom", item.denom);
  Write(w, static_cast<const TCalculatingSummary&>(item));
}

void Write(Writer& w, const TCalculatingSerialNo& s) {
  w.Text("serialNo", s.serialNo);
  w.Text("denom", s.denom);
  w.Text("currency", s.currency);
}

template <typename T>
void WriteList(Writer& w, const char* name, const std::vector<T>& list) {
  w.OpenArray(name);
  for (const T& entry : list) {
    w.ArrayElement();
    w.Open();
    Write(w, entry);
    w.Close();
  }
  w.CloseArray();
}

}  // namespace

std::unique_ptr<TCalculating> ReportFromJson(std::string_view text) {
  auto report = std::make_unique<TCalculating>();
  try {
    if (Reader(text).Read(*report)) return report;
  } catch (const std::exception&) {
  }
  // A document that cannot be read gives the default report; partial filling is discarded
  // so the caller never sees half of a document.
  return std::make_unique<TCalculating>();
}

void ReportFiguresFromJson(std::string_view text, TReportFigures& figures) {
  // A member the document lacks keeps its default, as in a new report.
  figures = TReportFigures{};
  try {
    if (Reader(text).Read(figures)) return;
  } catch (const std::exception&) {
  }
  figures = TReportFigures{};
}

std::string EscapeRawControlChars(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      out += c;
      inString = c == '"';
      continue;
    }
    if (c == '\\' && i + 1 < text.size()) {
      // An escape stays as it is, whatever it escapes (the quotation mark included).
      out += c;
      out += text[++i];
      continue;
    }
    if (c == '"') {
      out += c;
      inString = false;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      AppendStringChar(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

bool IsReportDocument(std::string_view text) {
  const Json j = Json::parse(EscapeRawControlChars(text), nullptr, false);
  if (!j.is_object()) return false;
  const auto data = j.find("data");
  return data != j.end() && data->is_object();
}

std::string ReportToJson(const TCalculating* report) {
  if (!report) return "null";
  const TCalculating& r = *report;
  Writer w;
  w.Open();
  w.Int("direction", r.direction);
  w.Int("id", r.id);
  w.Object("title");
  w.Text("title", r.title.title);
  w.Close();
  w.Object("header");
  w.Text("machineId", r.header.machineId);
  w.Text("user", r.header.user);
  w.Text("time", r.header.time);
  w.Text("date", r.header.date);
  w.Close();
  w.Object("data");
  w.Text("mode", r.data.mode);
  w.Text("currency", r.data.currency);
  WriteList(w, "items", r.data.items);
  w.Close();
  WriteList(w, "serialNo", r.serialNo);
  w.Object("summary");
  Write(w, r.summary);
  w.Close();
  w.Text("note", r.note);
  w.Text("time", r.time);
  w.Close();
  return w.Take();
}

}  // namespace vk
