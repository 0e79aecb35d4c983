// Compact JSON text of objects and arrays whose leaves are strings, written as it is built: the
// one writer of the report documents' sections.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "device/regex.h"

namespace vk {

// How a string writes its control characters. The block-report models have always written TAB,
// LF and CR as \t, \n and \r, the line-report models every control character as \u00XX; stored
// documents keep the form their model gave them, so each family keeps its own.
enum class TJsonEscapes { Short, Unicode };

// The bytes a JSON string holds as they are: everything but control characters, '"' and '\\'.
struct TPlainJsonBytes {
  bool plain[256];
  constexpr TPlainJsonBytes() : plain() {
    for (int c = 0; c < 256; ++c) plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
  bool operator()(char c) const { return plain[static_cast<unsigned char>(c)]; }
};
inline constexpr TPlainJsonBytes kPlainJsonByte;

// One member written from a match: its key and the named group whose text is its value (the
// group of the key's own name unless another is named), or a fixed value for what the report
// does not print.
struct TGroupMember {
  constexpr TGroupMember(const char* key) : key(key), group(key) {}
  constexpr TGroupMember(const char* key, const char* group) : key(key), group(group) {}
  static constexpr TGroupMember Fixed(const char* key, std::string_view value) {
    TGroupMember member(key, "");
    member.fromGroup = false;
    member.fixed = value;
    return member;
  }
  std::string_view key;
  std::string_view group;
  std::string_view fixed;
  bool fromGroup = true;
};
using TGroupMembers = std::initializer_list<TGroupMember>;

// The parsers give their results as text, and building a JSON tree only to write it out again
// would cost more than the matching.
class TJsonText {
 public:
  // Most section texts fit the first reservation, so they grow without copies.
  explicit TJsonText(TJsonEscapes escapes) : TJsonText(escapes, kFirstReserve) {}
  // The same with room for a text of about the size given.
  TJsonText(TJsonEscapes escapes, size_t reserve) : FEscapes(escapes) { FText.reserve(reserve); }

  TJsonText& BeginObject() { return Open('{'); }
  TJsonText& EndObject() { return Close('}'); }
  TJsonText& BeginArray() { return Open('['); }
  TJsonText& EndArray() { return Close(']'); }
  // The key of the next value inside an object. Keys are the documents' own member names
  // (letters only), written as they are.
  TJsonText& Key(std::string_view key);
  TJsonText& Value(std::string_view text);
  TJsonText& Member(std::string_view key, std::string_view value);
  // A value that is JSON text already.
  TJsonText& Raw(std::string_view json);
  // The members taken from a match, in the order given, inside the object being written.
  TJsonText& Groups(const TRegexMatch& match, TGroupMembers members);
  // The match as one object of the members.
  TJsonText& GroupsObject(const TRegexMatch& match, TGroupMembers members) {
    return BeginObject().Groups(match, members).EndObject();
  }
  // Every match of re in text as one object of the members; the number of objects.
  size_t Objects(const TRegex& re, std::string_view text, TGroupMembers members);
  // One table line of "data"."items".
  TJsonText& Item(std::string_view denom, std::string_view fit, std::string_view unfit,
                  std::string_view amount);
  // Every match of table in text as one item, from the groups "denom", "fit", "unfit" and
  // "amount"; a table without a reject column (no "unfit" group) gives "unfit" "0". onRow sees
  // each row's match once its item is written. The number of items.
  template <class TOnRow>
  size_t Items(const TRegex& table, std::string_view text, TOnRow&& onRow);
  size_t Items(const TRegex& table, std::string_view text) {
    return Items(table, text, [](const TRegexMatch&) {});
  }
  // One entry of "serialNo".
  TJsonText& SerialNo(std::string_view currency, std::string_view denom, std::string_view serialNo);

  void Reserve(size_t size) { FText.reserve(size); }
  const std::string& Text() const { return FText; }
  // The text moved out; the writer is empty afterwards.
  std::string Take();

 private:
  static constexpr size_t kFirstReserve = 240;

  TJsonText& Open(char bracket);
  TJsonText& Close(char bracket);
  void Separate();
  void Quoted(std::string_view text);
  void Escaped(std::string_view text);

  std::string FText;
  TJsonEscapes FEscapes;
  bool FFirst = true;      // no element written yet in the innermost container
  bool FAfterKey = false;  // a key is waiting for its value
};

// The match of re in text as one object of the members, "{}" when re does not match: a parser
// that is a pattern and the names of its members.
std::string MatchObject(const TRegex& re, std::string_view text, TGroupMembers members,
                        TJsonEscapes escapes);

template <class TOnRow>
size_t TJsonText::Items(const TRegex& table, std::string_view text, TOnRow&& onRow) {
  // The group numbers are looked up once for the whole table.
  const int denom = table.GroupNumber("denom");
  const int fit = table.GroupNumber("fit");
  const int unfit = table.GroupNumber("unfit");
  const int amount = table.GroupNumber("amount");
  size_t rows = 0;
  table.ForEachMatch(text, [&](const TRegexMatch& row) {
    Item(row.GroupView(denom), row.GroupView(fit), unfit < 0 ? "0" : row.GroupView(unfit),
         row.GroupView(amount));
    ++rows;
    onRow(row);
  });
  return rows;
}

}  // namespace vk
