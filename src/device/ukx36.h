// Varnel KX-36: a report without separator lines, recognised line by line over the whole text.
// One transmission may carry several reports; only the last one is parsed. The KX-20 is the
// same machine under another name, and the KX-22 cleans its text the same way.
#pragma once

#include <string>
#include <string_view>

#include "device/dev_controller.h"

namespace vk {

class TKX36 : public TDevController {
 public:
  TKX36() = default;

  static std::string DeviceCaption() { return "Varnel KX-36"; }
  std::string RsBoundRate() const override { return "9600"; }
  std::string DeviceName() const override { return DeviceCaption(); }
  std::string RsEOT() const override;
  std::string LoadData(const std::string& devProtocolData) override;

  // Control characters and the thousands separator "," removed.
  static std::string CleanText(std::string_view text);
  // The text from the start of the last report (its "Data:" line) on; all of it when no report
  // start is found.
  static std::string CutToLastReport(const std::string& text);

  std::string ParseHeader(const std::string& text);
  std::string ParseTitle(const std::string& text);
  std::string ParseData(const std::string& text);
  std::string ParseSummary(const std::string& text);
  std::string ParseSerialNumbers(const std::string& text);

 protected:
  void registerSections() override;
};

// Text helpers of the line-pattern models (KX-36, KX-20, KX-7, KX-12, KX-22).
namespace linepattern {

// Keeps TAB, LF, CR and every character from the blank on; every other control character, NUL
// included, is dropped. Bytes that are not valid UTF-8 become U+FFFD first, so that a damaged
// transmission is still matched as far as it can be instead of failing every pattern.
std::string RemoveControlChars(std::string_view text);
// ASCII letters in upper case (currency codes).
std::string UpperAscii(std::string_view text);

// Compact JSON text of objects and arrays whose leaves are strings, written as it is built:
// the parsers give their results as text, and building a JSON tree only to write it out again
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

// Whole-text dispatch with the section texts spliced into the document as they are: "time",
// then every registered section in enumeration order over the whole text. The parsers of these
// models always return compact JSON, so parsing each text only to write it again would cost more
// than all the matching.
std::string AssembleDocument(const TCommandHnd& commands, const std::string& text);

}  // namespace linepattern

}  // namespace vk
