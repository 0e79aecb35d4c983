/*
 * Gives login modes their names and builds the key by which account names are compared.
 * AccountNameKey decodes the joined name into code points, lowers and composes them one by one,
 * and then writes them back as UTF-8 with the blanks tidied. Names that differ only in case,
 * spacing or the way a Polish accent is encoded thus get equal keys.
 */
#include "users/user.h"

#include <vector>

#include "base/text_utf.h"

namespace vk {

namespace {

// Lenient UTF-8 decoding: a byte that starts no valid sequence stands for itself, so a broken
// text still gives a stable key.
std::vector<char32_t> Decode(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t pos = 0; pos < text.size();) {
    // NextUtf8 takes pos by reference, so the start is kept apart to find the byte that stands for
    // itself when decoding fails.
    const size_t at = pos;
    char32_t cp;
    out.push_back(NextUtf8(text, pos, cp) ? cp : static_cast<unsigned char>(text[at]));
  }
  return out;
}

char32_t Lower(char32_t cp) {
  // Capital and small ASCII letters lie 32 apart: 'A' is 65 and 'a' is 97. Outside ASCII only the
  // Polish capitals are lowered; other letters pass unchanged.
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
  for (char32_t cp : Decode(std::string(name).append(" ").append(surname))) {
    // Lowering comes before composing because the pairs in Compose are lower-case only. "N"
    // followed by U+0301 becomes n, and then the mark replaces that n with "ń" instead of being
    // added.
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
      // A blank is only remembered here and written when a letter follows. " Jan  Kos " therefore
      // gives "jan kos": leading blanks find the key empty, the double one counts once, and the
      // trailing one is never written.
      blank = !key.empty();
      continue;
    }
    if (blank) key += ' ';
    blank = false;
    AppendUtf8(key, cp);
  }
  return key;
}

}  // namespace vk
