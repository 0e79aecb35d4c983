#include "device/json_text.h"

#include <algorithm>
#include <cstring>

namespace vk {

TJsonText& TJsonText::Open(char bracket) {
  Separate();
  // The comma belongs to the parent, so it is settled before FFirst is set for the new container.
  FText.push_back(bracket);
  FFirst = true;
  return *this;
}

TJsonText& TJsonText::Close(char bracket) {
  FText.push_back(bracket);
  // The closed container is itself an element of its parent, so whatever follows needs a comma.
  // This is why one flag serves any depth.
  FFirst = false;
  return *this;
}

TJsonText& TJsonText::Key(std::string_view key) {
  Separate();
  FText.push_back('"');
  FText.append(key);
  FText.append("\":", 2);
  FAfterKey = true;
  return *this;
}

TJsonText& TJsonText::Value(std::string_view text) {
  Separate();
  Quoted(text);
  FFirst = false;
  return *this;
}

// The text must be one complete JSON value; it is neither checked nor escaped, and it counts as a
// single element.
TJsonText& TJsonText::Raw(std::string_view json) {
  Separate();
  FText.append(json);
  FFirst = false;
  return *this;
}

namespace {

bool IsPlain(std::string_view text) {
  // Keys and values are a few bytes long: a plain loop beats anything wider.
  for (char c : text) {
    if (!kPlainJsonByte(c)) return false;
  }
  return true;
}

}  // namespace

TJsonText& TJsonText::Member(std::string_view key, std::string_view value) {
  if (FAfterKey) return Key(key).Value(value);
  // The usual case written in one piece, the value checked while it is copied: the parsers write
  // thousands of members a second, each of a few bytes.
  const size_t at = FText.size();
  const bool comma = !FFirst;
  FText.resize(at + comma + key.size() + value.size() + 5);
  char* p = FText.data() + at;
  if (comma) *p++ = ',';
  *p++ = '"';
  std::memcpy(p, key.data(), key.size());
  p += key.size();
  *p++ = '"';
  *p++ = ':';
  *p++ = '"';
  for (const char c : value) {
    if (!kPlainJsonByte(c)) {
      FText.resize(at);
      return Key(key).Value(value);
    }
    *p++ = c;
  }
  *p = '"';
  FFirst = false;
  return *this;
}

TJsonText& TJsonText::Groups(const TRegexMatch& match, TGroupMembers members) {
  for (const TGroupMember& member : members) {
    Member(member.key, member.fromGroup ? match.GroupView(member.group) : member.fixed);
  }
  return *this;
}

// Writes only the objects, with commas between them; the enclosing array is the caller's. With no
// match the text stays unchanged and the result is 0.
size_t TJsonText::Objects(const TRegex& re, std::string_view text, TGroupMembers members) {
  // The group numbers are looked up once for all the matches.
  constexpr size_t kMostMembers = 8;
  int numbers[kMostMembers];
  const bool looked = members.size() <= kMostMembers;
  if (looked) {
    size_t i = 0;
    // Fixed members take a slot too, which keeps numbers in step with members; their number is not
    // used.
    for (const TGroupMember& member : members) numbers[i++] = re.GroupNumber(member.group);
  }
  size_t count = 0;
  re.ForEachMatch(text, [&](const TRegexMatch& match) {
    BeginObject();
    if (!looked) {
      // With more than eight members the groups are looked up by name for each match instead.
      Groups(match, members);
    } else {
      size_t i = 0;
      for (const TGroupMember& member : members) {
        const int number = numbers[i++];
        Member(member.key, member.fromGroup ? match.GroupView(number) : member.fixed);
      }
    }
    EndObject();
    ++count;
  });
  return count;
}

TJsonText& TJsonText::Item(std::string_view denom, std::string_view fit, std::string_view unfit,
                           std::string_view amount) {
  return BeginObject()
      .Member("denom", denom)
      .Member("fit", fit)
      .Member("unfit", unfit)
      .Member("amount", amount)
      .EndObject();
}

TJsonText& TJsonText::SerialNo(std::string_view currency, std::string_view denom,
                               std::string_view serialNo) {
  return BeginObject()
      .Member("currency", currency)
      .Member("denom", denom)
      .Member("serialNo", serialNo)
      .EndObject();
}

std::string TJsonText::Take() {
  std::string text = std::move(FText);
  // A moved-from string has no guaranteed content, so it is emptied explicitly. With the flags
  // reset the writer can start another text, keeping its escape style.
  FText.clear();
  FFirst = true;
  FAfterKey = false;
  return text;
}

void TJsonText::Separate() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FFirst) FText.push_back(',');
  FFirst = false;
}

void TJsonText::Quoted(std::string_view text) {
  if (IsPlain(text)) {
    FText.reserve(FText.size() + text.size() + 2);
    FText.push_back('"');
    FText.append(text);
    FText.push_back('"');
    return;
  }
  FText.push_back('"');
  Escaped(text);
  FText.push_back('"');
}

// Copies unescaped characters in runs. For a"b the quote at index 1 flushes a, sets plain to 2 and
// writes \", and the final append adds b. Bytes from 0x80 up count as plain, so UTF-8 sequences
// pass through unchanged.
void TJsonText::Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  size_t plain = 0;  // start of the run of characters copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    if (kPlainJsonByte(text[i])) continue;
    const auto code = static_cast<unsigned char>(text[i]);
    FText.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (code == '"' || code == '\\') {
      FText.push_back('\\');
      FText.push_back(text[i]);
      continue;
    }
    if (FEscapes == TJsonEscapes::Short && (code == '\n' || code == '\r' || code == '\t')) {
      FText.push_back('\\');
      FText.push_back(code == '\n' ? 'n' : code == '\r' ? 'r' : 't');
      continue;
    }
    FText.append("\\u00", 4);
    FText.push_back(kHex[code >> 4]);
    FText.push_back(kHex[code & 15]);
  }
  FText.append(text.substr(plain));
}

std::string MatchObject(const TRegex& re, std::string_view text, TGroupMembers members,
                        TJsonEscapes escapes) {
  TRegexMatch match;
  if (!re.Match(text, match)) return "{}";
  return TJsonText(escapes).GroupsObject(match, members).Take();
}

}  // namespace vk
