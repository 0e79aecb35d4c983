// Compact JSON text of objects and arrays whose leaves are strings, written as it is built.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// The parsers give their results as text, and building a JSON tree only to write it out again
// would cost more than the matching.
class TJsonText {
 public:
  TJsonText& BeginObject() { return Open('{'); }
  TJsonText& EndObject() { return Close('}'); }
  TJsonText& BeginArray() { return Open('['); }
  TJsonText& EndArray() { return Close(']'); }
  // The key of the next value inside an object.
  TJsonText& Key(std::string_view key);
  TJsonText& Value(std::string_view text);
  TJsonText& Member(std::string_view key, std::string_view value) { return Key(key).Value(value); }
  // A value that is JSON text already.
  TJsonText& Raw(std::string_view json);
  // One table line of "data"."items".
  TJsonText& Item(std::string_view denom, std::string_view fit, std::string_view unfit,
                  std::string_view amount);
  // One entry of "serialNo".
  TJsonText& SerialNo(std::string_view currency, std::string_view denom, std::string_view serialNo);
  const std::string& Text() const { return FText; }

 private:
  TJsonText& Open(char bracket);
  TJsonText& Close(char bracket);
  void Separate();
  void Quoted(std::string_view text);

  std::string FText;
  bool FFirst = true;      // no element written yet in the innermost container
  bool FAfterKey = false;  // a key is waiting for its value
};

}  // namespace vk
