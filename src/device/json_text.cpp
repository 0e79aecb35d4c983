#include "device/json_text.h"

namespace vk {

TJsonText& TJsonText::Open(char bracket) {
  Separate();
  FText.push_back(bracket);
  FFirst = true;
  return *this;
}

TJsonText& TJsonText::Close(char bracket) {
  FText.push_back(bracket);
  FFirst = false;
  return *this;
}

TJsonText& TJsonText::Key(std::string_view key) {
  Separate();
  Quoted(key);
  FText.push_back(':');
  FAfterKey = true;
  return *this;
}

TJsonText& TJsonText::Value(std::string_view text) {
  Separate();
  Quoted(text);
  FFirst = false;
  return *this;
}

TJsonText& TJsonText::Raw(std::string_view json) {
  Separate();
  FText.append(json);
  FFirst = false;
  return *this;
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

void TJsonText::Separate() {
  if (FAfterKey) {
    FAfterKey = false;
    return;
  }
  if (!FFirst) FText.push_back(',');
  FFirst = false;
}

void TJsonText::Quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  FText.push_back('"');
  size_t plain = 0;  // start of the run of characters copied as they are
  for (size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code >= 0x20 && code != '"' && code != '\\') continue;
    FText.append(text.substr(plain, i - plain));
    plain = i + 1;
    if (code >= 0x20) {
      FText.push_back('\\');
      FText.push_back(text[i]);
    } else {
      FText += "\\u00";
      FText.push_back(kHex[code >> 4]);
      FText.push_back(kHex[code & 15]);
    }
  }
  FText.append(text.substr(plain));
  FText.push_back('"');
}

}  // namespace vk
