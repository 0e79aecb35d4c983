// The 8-bit code page of the counting machines and of exported files (Windows-1250, the Central
// European ANSI code page) converted to and from the program's UTF-8 text.
#pragma once

#include <string>
#include <string_view>

namespace vk {

// Every byte has a character, so any byte string decodes. The five bytes the code page leaves
// undefined (0x81, 0x83, 0x88, 0x90, 0x98) become the C1 control of the same value, as Windows
// decodes them.
std::string DecodeCp1250(std::string_view bytes);

// A character the code page cannot hold, and every invalid UTF-8 sequence, becomes '?'.
std::string EncodeCp1250(std::string_view utf8);

}  // namespace vk
