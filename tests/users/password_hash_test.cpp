// The stored password forms: the unsalted one of older databases (SHA-512 of the UTF-8 bytes,
// 128 upper-case hexadecimal digits) and the salted PBKDF2 one new hashes take.
#include "users/password_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

struct HashCase {
  const char* label;
  std::string password;
  const char* expected;
};

TEST(PasswordHashTest, KnownDigestsInUpperCaseHex) {
  const HashCase cases[] = {
      {"empty", "",
       "CF83E1357EEFB8BDF1542850D66D8007D620E4050B5715DC83F4A921D36CE9CE"
       "47D0D13C5D85F2B0FF8318D2877EEC2F63B931BD47417A81A538327AF927DA3E"},
      {"ascii", "abc",
       "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
       "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F"},
      // Hashed over UTF-8, not over a Windows-1250 or UTF-16 form of the letters.
      {"polish", "Zażółć gęślą jaźń",
       "6F673AE59F6015566D87BB6C8A69897778A76E13AB5EB863D07363FA479E590D"
       "158E0A50690A0049C8D1B371ED0F5E719025A404FF92EF1571EC268EB816FCEA"},
      {"polish upper", "ZAŻÓŁĆ GĘŚLĄ JAŹŃ",
       "E5ACB252A58FBEC9C579B470E333C1D55035EF8F09FDC8EC7A805EC3DC5B13DE"
       "4047EA2C4313AAE4BCCC2F5AE26796300C65A80CE5DBAA16D12157E6BF5D335F"},
      // A zero byte is part of the password, not its end.
      {"embedded zero", std::string("a\0b", 3), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string hash = LegacyPasswordHash(c.password);
    ASSERT_EQ(hash.size(), 128u);
    EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;
    if (c.expected) {
      EXPECT_EQ(hash, c.expected);
    }
  }
  EXPECT_NE(LegacyPasswordHash(std::string("a\0b", 3)), LegacyPasswordHash("a"));
}

TEST(PasswordHashTest, LetterCaseOfThePasswordMatters) {
  EXPECT_NE(LegacyPasswordHash("Hasło1"), LegacyPasswordHash("hasło1"));
  EXPECT_NE(LegacyPasswordHash("Zażółć gęślą jaźń"), LegacyPasswordHash("ZAŻÓŁĆ GĘŚLĄ JAŹŃ"));
}

TEST(PasswordHashTest, EqualsIsExactAndCaseSensitive) {
  const std::string hash = LegacyPasswordHash("abc");
  std::string lower = hash;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(PasswordHashEquals(hash, LegacyPasswordHash("abc")));
  EXPECT_FALSE(PasswordHashEquals(hash, lower));
  EXPECT_FALSE(PasswordHashEquals(hash, hash.substr(0, 127)));
  EXPECT_FALSE(PasswordHashEquals(hash, ""));
  EXPECT_TRUE(PasswordHashEquals("", ""));
}

}  // namespace
}  // namespace vk
