#include "base/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

// The Polish letters in the order ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ and their Windows-1250 bytes.
const std::string kPolishUtf8 = "ąćęłńóśźżĄĆĘŁŃÓŚŹŻ";
const std::string kPolishCp1250 =
    "\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF"
    "\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF";

TEST(Codepage, PolishLettersBothWays) {
  EXPECT_EQ(DecodeCp1250(kPolishCp1250), kPolishUtf8);
  EXPECT_EQ(EncodeCp1250(kPolishUtf8), kPolishCp1250);
  EXPECT_EQ(DecodeCp1250("Wp\xB3"
                         "ata: 1 234,00 z\xB3\r\n"),
            "Wpłata: 1 234,00 zł\r\n");
}

TEST(Codepage, EveryByteDecodesAndEncodesBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string text = DecodeCp1250(all);
  EXPECT_EQ(EncodeCp1250(text), all);
  // The NUL byte survives as a character of its own.
  EXPECT_EQ(text[0], '\0');
}

TEST(Codepage, SingleBytes) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  } cases[] = {
      {0x41, "A"},
      {0x80, "\u20AC"},
      {0x8A, "Š"},
      {0x96, "\u2013"},
      {0xA0, "\u00A0"},
      {0xFF, "\u02D9"},
      {0xE4, "ä"},
      {0xDF, "ß"},
      // Bytes the code page leaves undefined come out as the C1 control of the same value.
      {0x81, "\u0081"},
      {0x83, "\u0083"},
      {0x88, "\u0088"},
      {0x90, "\u0090"},
      {0x98, "\u0098"},
  };
  for (const auto& c : cases) {
    const std::string byte(1, static_cast<char>(c.byte));
    EXPECT_EQ(DecodeCp1250(byte), c.utf8) << int(c.byte);
    EXPECT_EQ(EncodeCp1250(c.utf8), byte) << int(c.byte);
  }
}

TEST(Codepage, WhatTheCodePageCannotHoldBecomesQuestionMark) {
  struct Case {
    const char* utf8;
    const char* cp1250;
  } cases[] = {
      {"ñ", "?"},       // Spanish, not Central European
      {"\u0080", "?"},  // a C1 control whose byte is the euro sign
      {"日本", "??"},
      {"a\U0001F600b", "a?b"},  // outside the basic plane
      {"\xC3", "?"},            // cut-off sequence
      {"\xC0\xAF", "??"},       // overlong form of '/'
      {"\xED\xA0\x80", "???"},  // a surrogate
      {"\xB3x", "?x"},          // a Windows-1250 byte passed as if it were UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeCp1250(c.utf8), c.cp1250) << c.utf8;
}

}  // namespace
}  // namespace vk
