#include "users/user.h"

#include <vector>

namespace vk {

namespace {

// Lenient UTF-8 decoding: a byte that starts no valid sequence stands for itself, so a broken
// text still gives a stable key.
std::vector<char32_t> Decode(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    bool valid = i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!valid || b >= 0xF8 || (b & 0xC0) == 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

void Encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char32_t Lower(char32_t cp) {
  if (cp >= U'A' && cp <= U'Z') return cp + 32;
  switch (cp) {
    case U'Ą':
      return U'ą';
    case U'Ć':
      return U'ć';
    case U'Ę':
      return U'ę';
    case U'Ł':
      return U'ł';
    case U'Ń':
      return U'ń';
    case U'Ó':
      return U'ó';
    case U'Ś':
      return U'ś';
    case U'Ź':
      return U'ź';
    case U'Ż':
      return U'ż';
    default:
      return cp;
  }
}

// The accented letter a (lower-case) base letter and a combining mark show, or 0.
char32_t Compose(char32_t base, char32_t mark) {
  struct TPair {
    char32_t base, mark, composed;
  };
  static constexpr TPair kPairs[] = {
      {U'a', 0x0328, U'ą'}, {U'c', 0x0301, U'ć'}, {U'e', 0x0328, U'ę'}, {U'n', 0x0301, U'ń'},
      {U'o', 0x0301, U'ó'}, {U's', 0x0301, U'ś'}, {U'z', 0x0301, U'ź'}, {U'z', 0x0307, U'ż'},
  };
  for (const TPair& p : kPairs)
    if (p.base == base && p.mark == mark) return p.composed;
  return 0;
}

bool IsBlank(char32_t cp) {
  return cp == U' ' || cp == U'\t' || cp == U'\r' || cp == U'\n' || cp == 0xA0;
}

}  // namespace

std::string LoginModeName(TLoginMode mode) {
  switch (mode) {
    case lmLoginUser:
      return "lmLoginUser";
    case lmAddUser:
      return "lmAddUser";
    case lmAddAdmin:
      return "lmAddAdmin";
  }
  return "lmUnknown";
}

std::string AccountNameKey(const std::string& name, const std::string& surname) {
  std::vector<char32_t> letters;
  for (char32_t cp : Decode(name + " " + surname)) {
    cp = Lower(cp);
    if (!letters.empty()) {
      if (const char32_t composed = Compose(letters.back(), cp)) {
        letters.back() = composed;
        continue;
      }
    }
    letters.push_back(cp);
  }
  std::string key;
  bool blank = false;
  for (char32_t cp : letters) {
    if (IsBlank(cp)) {
      blank = !key.empty();
      continue;
    }
    if (blank) key += ' ';
    blank = false;
    Encode(cp, key);
  }
  return key;
}

}  // namespace vk
