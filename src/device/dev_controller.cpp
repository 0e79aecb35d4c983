#include "device/dev_controller.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "app/format.h"
#include "app/log.h"
#include "device/device_types.h"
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

void TCommandHnd::RegisterCommand(TSectionType section, TSectionParser method) {
  if (!FFuncList.emplace(section, std::move(method)).second) {
    throw std::invalid_argument("Duplicates not allowed");
  }
}

bool TCommandHnd::Execute(TSectionType section, const std::string& data, std::string& value) const {
  value.clear();
  const auto it = FFuncList.find(section);
  if (it == FFuncList.end() || !it->second) {
    throw std::runtime_error("No register method for this section");
  }
  value = it->second(data);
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
    FcomPort = std::make_unique<TRS232>(settings, RsEOT(), asTask);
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

std::string TDevController::DocumentTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &seconds);
#else
  localtime_r(&seconds, &tm);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(millis.count()));
  return text;
}

std::string TDevController::SerializeDocument(const TJsonDocument& document) {
  // Values come from matches on valid UTF-8, so the replacement is only a last guard.
  return document.dump(-1, ' ', false, TJsonDocument::error_handler_t::replace);
}

namespace {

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
    const size_t start = ++FPos;
    while (FPos < FText.size()) {
      const unsigned char c = static_cast<unsigned char>(FText[FPos]);
      if (c == '"') {
        // The characters between the escapes must be valid UTF-8 as a whole.
        const bool valid = IsValidUtf8(FText.substr(start, FPos - start));
        ++FPos;
        return valid;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (++FPos >= FText.size()) return false;
        const char e = FText[FPos];
        if (e == 'u') {
          // Surrogate pairs and the like are left to the JSON library.
          if (FPos + 4 >= FText.size()) return false;
          for (int k = 1; k <= 4; ++k) {
            if (!std::isxdigit(static_cast<unsigned char>(FText[FPos + k]))) return false;
          }
          const std::string_view hex = FText.substr(FPos + 1, 4);
          if (hex[0] == 'd' || hex[0] == 'D') return false;
          FPos += 4;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
      }
      ++FPos;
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

bool IsCompactJson(std::string_view json) {
  return TCompactJsonCheck(json).Valid();
}

}  // namespace

// The parsers' texts are spliced into the document instead of being parsed and written again,
// which would cost several times the matching itself; the document is the same.
void TDevController::TSectionResults::Put(TSectionType section, std::string json) {
  if (!IsCompactJson(json)) json = SerializeDocument(TJsonDocument::parse(json));
  for (auto& entry : FEntries) {
    if (entry.first == section) {
      entry.second = std::move(json);
      return;
    }
  }
  FEntries.emplace_back(section, std::move(json));
}

const std::string* TDevController::TSectionResults::Find(TSectionType section) const {
  for (const auto& entry : FEntries) {
    if (entry.first == section) return &entry.second;
  }
  return nullptr;
}

std::string TDevController::TSectionResults::Serialize(const std::string& time) const {
  size_t size = time.size() + 16;
  for (const auto& entry : FEntries) size += entry.second.size() + 16;
  std::string out;
  out.reserve(size);
  out.append("{\"time\":");
  dev::AppendJsonString(out, time);
  for (const auto& [section, json] : FEntries) {
    out.append(",\"").append(SectionKey(section)).append("\":").append(json);
  }
  out.push_back('}');
  return out;
}

std::string TDevController::DispatchBlocks(const std::string& devProtocolData,
                                           std::string_view separator, const TCleanText& cleanText,
                                           const TFinalStep& finalStep) {
  const std::string time = DocumentTimeNow();
  TSectionResults results;

  // A NUL inside the text must not cut it short; broken UTF-8 would make every match fail.
  const std::string text = MakeValidUtf8(dev::RemoveChar(devProtocolData, '\0'));
  std::vector<std::string> lines = dev::SplitLines(text);
  if (cleanText) lines = cleanText(lines);

  std::string block;
  bool blockHasLines = false;
  std::string result;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    const size_t eq = line.find('=');
    if (eq != std::string_view::npos) line = line.substr(0, eq);

    const bool closes = line.find(separator) != std::string_view::npos || i + 1 == lines.size();
    if (!closes) {
      block.append(line);
      block.append("\r\n");
      blockHasLines = true;
      continue;
    }
    if (blockHasLines) {
      for (const auto& [marker, section] : FSectionTag) {
        if (block.find(marker) == std::string::npos) continue;
        FCmdHnd->Execute(section, block, result);
        results.Put(section, std::move(result));
      }
    }
    block.clear();
    blockHasLines = false;
  }

  if (finalStep) finalStep(results);
  return results.Serialize(time);
}

std::string TDevController::DispatchWholeText(const std::string& cleanedText) {
  const std::string time = DocumentTimeNow();
  TSectionResults results;
  std::string result;
  for (TSectionType section : kSectionTypes) {
    if (!FCmdHnd->IsRegistered(section)) continue;
    FCmdHnd->Execute(section, cleanedText, result);
    results.Put(section, std::move(result));
  }
  return results.Serialize(time);
}

namespace dev {

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t size = text.size();
  while (start < size) {
    size_t end = start;
    while (end < size && text[end] != '\r' && text[end] != '\n') ++end;
    lines.emplace_back(text.substr(start, end - start));
    if (end == size) break;
    start = end + 1;
    if (text[end] == '\r' && start < size && text[start] == '\n') ++start;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator) {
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

std::string ReplaceAll(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  for (;;) {
    const size_t pos = text.find(what, start);
    if (pos == std::string_view::npos) break;
    out.append(text.substr(start, pos - start));
    out.append(with);
    start = pos + what.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string RemoveChar(std::string_view text, char c) {
  std::string out(text);
  out.erase(std::remove(out.begin(), out.end(), c), out.end());
  return out;
}

void AppendJsonString(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t plain = 0;  // start of the run of characters copied as they are
  for (size_t i = 0; i < value.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(value.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
  }
  out.append(value.substr(plain));
  out.push_back('"');
}

void AppendSeparator(std::string& out) {
  if (!out.empty() && out.back() != '{' && out.back() != '[') out.push_back(',');
}

void AppendMember(std::string& out, std::string_view key, std::string_view value) {
  AppendSeparator(out);
  AppendJsonString(out, key);
  out.push_back(':');
  AppendJsonString(out, value);
}

std::string Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

}  // namespace dev

}  // namespace vk
