// Reading and writing the report document.
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "model/calculating.h"

namespace vk {

namespace {

using Json = nlohmann::ordered_json;

// JSON forbids raw control characters inside strings, but stored remarks carry raw CR LF (the
// writer leaves them as they are), so they are escaped here before the strict parser sees them.
std::string EscapeControlsInStrings(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      if (c == '"') inString = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      if (i + 1 < text.size()) out += text[++i];
    } else if (c == '"') {
      inString = false;
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\u00";
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

const Json* Member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// Devices write every leaf as a string; other scalar types are taken in their JSON spelling so
// that a hand-made document still reads. null, objects and arrays leave the field alone.
void ReadText(const Json& object, const char* name, std::string& field) {
  const Json* v = Member(object, name);
  if (!v) return;
  if (v->is_string()) {
    field = v->get_ref<const std::string&>();
  } else if (v->is_number() || v->is_boolean()) {
    field = v->dump();
  }
}

void ReadInt(const Json& object, const char* name, int32_t& field) {
  const Json* v = Member(object, name);
  if (!v) return;
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  if (v->is_number_unsigned()) {
    const uint64_t u = v->get<uint64_t>();
    if (u <= static_cast<uint64_t>(kMax)) field = static_cast<int32_t>(u);
  } else if (v->is_number_integer()) {
    const int64_t i = v->get<int64_t>();
    if (i >= kMin && i <= kMax) field = static_cast<int32_t>(i);
  } else if (v->is_number_float()) {
    const double d = v->get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && d >= kMin && d <= kMax) {
      field = static_cast<int32_t>(d);
    }
  } else if (v->is_string()) {
    if (auto i = TryStrToInt(v->get_ref<const std::string&>())) field = *i;
  }
}

const Json* ObjectMember(const Json& object, const char* name) {
  const Json* v = Member(object, name);
  return v && v->is_object() ? v : nullptr;
}

const Json* ArrayMember(const Json& object, const char* name) {
  const Json* v = Member(object, name);
  return v && v->is_array() ? v : nullptr;
}

void Fill(const Json& j, TCalculatingTitle& t) {
  ReadText(j, "title", t.title);
}

void Fill(const Json& j, TCalculatingHeader& h) {
  ReadText(j, "machineId", h.machineId);
  ReadText(j, "user", h.user);
  ReadText(j, "time", h.time);
  ReadText(j, "date", h.date);
}

void Fill(const Json& j, TCalculatingSummary& s) {
  ReadText(j, "fit", s.fit);
  ReadText(j, "unfit", s.unfit);
  ReadText(j, "amount", s.amount);
}

void Fill(const Json& j, TCalculatingDenomItem& item) {
  ReadText(j, "denom", item.denom);
  Fill(j, static_cast<TCalculatingSummary&>(item));
}

void Fill(const Json& j, TCalculatingSerialNo& s) {
  ReadText(j, "serialNo", s.serialNo);
  ReadText(j, "denom", s.denom);
  ReadText(j, "currency", s.currency);
}

// Lists are appended to, never emptied; an element that is not an object gives a default entry.
template <typename T>
void FillList(const Json& object, const char* name, std::vector<T>& list) {
  const Json* array = ArrayMember(object, name);
  if (!array) return;
  list.reserve(list.size() + array->size());
  for (const Json& element : *array) {
    T& entry = list.emplace_back();
    if (element.is_object()) Fill(element, entry);
  }
}

void Fill(const Json& j, TCalculatingData& d) {
  ReadText(j, "mode", d.mode);
  ReadText(j, "currency", d.currency);
  FillList(j, "items", d.items);
}

template <typename T>
void FillPart(const Json& object, const char* name, T& part) {
  if (const Json* v = ObjectMember(object, name)) Fill(*v, part);
}

void Fill(const Json& j, TCalculating& r) {
  ReadInt(j, "direction", r.direction);
  ReadInt(j, "id", r.id);
  FillPart(j, "title", r.title);
  FillPart(j, "header", r.header);
  FillPart(j, "data", r.data);
  FillList(j, "serialNo", r.serialNo);
  FillPart(j, "summary", r.summary);
  ReadText(j, "note", r.note);
  ReadText(j, "time", r.time);
}

// The stored document is written by hand: the escaping rules (only '"', '\' and the character
// 0) are part of the file format and differ from what a general JSON writer produces.
class Writer {
 public:
  void Open() {
    out_ += '{';
    first_ = true;
  }
  void Close() {
    out_ += '}';
    first_ = false;
  }
  void OpenArray(const char* name) {
    Key(name);
    out_ += '[';
    first_ = true;
  }
  void CloseArray() {
    out_ += ']';
    first_ = false;
  }
  void ArrayElement() {
    if (!first_) out_ += ',';
    first_ = true;
  }
  void Object(const char* name) {
    Key(name);
    Open();
  }
  void Int(const char* name, int32_t v) {
    Key(name);
    out_ += std::to_string(v);
  }
  void Text(const char* name, const std::string& v) {
    Key(name);
    Quoted(v);
  }
  std::string Take() { return std::move(out_); }

 private:
  void Key(const char* name) {
    if (!first_) out_ += ',';
    first_ = false;
    Quoted(name);
    out_ += ':';
  }
  void Quoted(std::string_view s) {
    out_ += '"';
    for (char c : s) {
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\0':
          out_ += "\\u0000";
          break;
        default:
          out_ += c;
      }
    }
    out_ += '"';
  }

  std::string out_;
  bool first_ = true;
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
    const Json j = Json::parse(EscapeControlsInStrings(text), nullptr, /*allow_exceptions=*/false);
    if (j.is_object()) Fill(j, *report);
  } catch (const std::exception&) {
    // A document that cannot be read gives the default report; partial filling is discarded
    // so the caller never sees half of a document.
    report = std::make_unique<TCalculating>();
  }
  return report;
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
